// The executable's self-check: a CRC-32 of the file kept in an 8-byte
// trailer at its end.
#include "pc/selfcheck.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>

namespace pc {

namespace {

// The reflected table of the polynomial 0xEDB88320.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> crc_table = make_crc_table();

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The CRC of the first `size` bytes of an open file; false on a read error
// or a file shorter than that.
bool crc_of_start(std::FILE* file, long size, std::uint32_t& crc) {
    crc = 0;
    char buffer[65536];
    long left = size;
    while (left > 0) {
        std::size_t want = left < static_cast<long>(sizeof buffer) ? static_cast<std::size_t>(left)
                                                                   : sizeof buffer;
        std::size_t got = std::fread(buffer, 1, want, file);
        if (got != want) return false;
        crc = crc32(buffer, got, crc);
        left -= static_cast<long>(got);
    }
    return true;
}

long file_size(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return -1;
    long size = std::ftell(file);
    if (std::fseek(file, 0, SEEK_SET) != 0) return -1;
    return size;
}

void put_trailer(std::uint32_t crc, unsigned char (&trailer)[trailer_size]) {
    std::memcpy(trailer, trailer_magic, sizeof trailer_magic);
    for (int i = 0; i < 4; ++i) trailer[4 + i] = static_cast<unsigned char>(crc >> (8 * i));
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool file_check_ok(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    long size = file_size(file.get());
    if (size < static_cast<long>(trailer_size)) return false;
    std::uint32_t crc = 0;
    if (!crc_of_start(file.get(), size - static_cast<long>(trailer_size), crc)) return false;
    unsigned char found[trailer_size];
    if (std::fread(found, 1, trailer_size, file.get()) != trailer_size) return false;
    unsigned char expected[trailer_size];
    put_trailer(crc, expected);
    return std::memcmp(found, expected, trailer_size) == 0;
}

bool stamp_file(const std::string& path) {
    if (file_check_ok(path)) return true;
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file) return false;
    long size = file_size(file.get());
    std::uint32_t crc = 0;
    if (size < 0 || !crc_of_start(file.get(), size, crc)) return false;
    unsigned char trailer[trailer_size];
    put_trailer(crc, trailer);
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return false;
    if (std::fwrite(trailer, 1, trailer_size, file.get()) != trailer_size) return false;
    return std::fclose(file.release()) == 0;
}

bool self_check() {
    return file_check_ok("/proc/self/exe");
}

}  // namespace pc
