// The executable's self-check. The stamp is a small record in the section
// ".fsck"; the CRC it holds covers the file contents of every loadable
// segment, in program-header order, read with two kinds of bytes as zero:
// the stamp's own CRC and flag, and the ELF header's fields that locate the
// section table, which strip rewrites when it drops sections. Sections
// outside the loaded segments (symbols, debugging information, comments)
// are not covered, so removing them leaves the check intact.
#include "pc/selfcheck.h"

#include <elf.h>
#include <link.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pc {

namespace {

// The stamp every program carries. The linker places the section with the
// other read-only data, inside a loaded segment.
struct Stamp {
    char magic[8];
    std::uint32_t crc;
    std::uint32_t stamped;  // 1 once the build wrote the CRC
};

[[gnu::used, gnu::section(".fsck")]] const Stamp program_stamp = {
    {'F', 'S', 'C', 'K', 'S', 'T', 'M', 'P'}, 0, 0};

constexpr std::string_view stamp_section = ".fsck";
constexpr unsigned char native_class = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;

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

std::optional<std::vector<unsigned char>> read_whole(const std::string& path) {
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    if (std::ferror(file.get()) != 0) return std::nullopt;
    return bytes;
}

bool within(std::size_t size, std::uint64_t offset, std::uint64_t length) {
    return offset <= size && length <= size - offset;
}

// A program file as the check reads it: where its stamp lies, what the
// stamp holds, and the CRC its loaded segments give.
struct Program {
    std::size_t stamp_offset = 0;
    Stamp stamp{};
    std::uint32_t crc = 0;
};

template <typename T>
T read_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The file offset of the stamp section, if the file has one that lies
// inside a loaded segment.
std::optional<std::size_t> find_stamp(const std::vector<unsigned char>& bytes,
                                      const ElfW(Ehdr) & header,
                                      const std::vector<ElfW(Phdr)>& loaded) {
    if (header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shstrndx >= header.e_shnum ||
        !within(bytes.size(), header.e_shoff, std::uint64_t{header.e_shnum} * sizeof(ElfW(Shdr))))
        return std::nullopt;
    auto section = [&](std::size_t index) {
        return read_at<ElfW(Shdr)>(bytes, header.e_shoff + index * sizeof(ElfW(Shdr)));
    };
    const ElfW(Shdr) names = section(header.e_shstrndx);
    if (!within(bytes.size(), names.sh_offset, names.sh_size)) return std::nullopt;
    const std::string_view name_table(reinterpret_cast<const char*>(bytes.data()) + names.sh_offset,
                                      names.sh_size);
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const ElfW(Shdr) s = section(i);
        if (s.sh_name >= name_table.size()) continue;
        std::string_view name = name_table.substr(s.sh_name);
        name = name.substr(0, name.find('\0'));
        if (name != stamp_section || s.sh_type != SHT_PROGBITS || s.sh_size < sizeof(Stamp))
            continue;
        for (const ElfW(Phdr) & segment : loaded) {
            if (s.sh_offset >= segment.p_offset &&
                s.sh_offset + sizeof(Stamp) <= segment.p_offset + segment.p_filesz)
                return static_cast<std::size_t>(s.sh_offset);
        }
    }
    return std::nullopt;
}

std::optional<Program> read_program(const std::string& path) {
    std::optional<std::vector<unsigned char>> file = read_whole(path);
    if (!file || file->size() < sizeof(ElfW(Ehdr))) return std::nullopt;
    std::vector<unsigned char>& bytes = *file;
    const auto header = read_at<ElfW(Ehdr)>(bytes, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != native_class || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !within(bytes.size(), header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(ElfW(Phdr))))
        return std::nullopt;

    std::vector<ElfW(Phdr)> loaded;
    for (std::size_t i = 0; i < header.e_phnum; ++i) {
        const auto segment = read_at<ElfW(Phdr)>(bytes, header.e_phoff + i * sizeof(ElfW(Phdr)));
        if (segment.p_type != PT_LOAD) continue;
        if (!within(bytes.size(), segment.p_offset, segment.p_filesz)) return std::nullopt;
        loaded.push_back(segment);
    }
    const std::optional<std::size_t> stamp_offset = find_stamp(bytes, header, loaded);
    if (!stamp_offset) return std::nullopt;

    Program program;
    program.stamp_offset = *stamp_offset;
    program.stamp = read_at<Stamp>(bytes, program.stamp_offset);
    if (std::memcmp(program.stamp.magic, program_stamp.magic, sizeof program_stamp.magic) != 0)
        return std::nullopt;

    // The bytes that may change without the program changing read as zero.
    auto clear = [&](std::size_t offset, std::size_t length) {
        std::memset(bytes.data() + offset, 0, length);
    };
    clear(offsetof(ElfW(Ehdr), e_shoff), sizeof header.e_shoff);
    clear(offsetof(ElfW(Ehdr), e_shentsize), sizeof header.e_shentsize);
    clear(offsetof(ElfW(Ehdr), e_shnum), sizeof header.e_shnum);
    clear(offsetof(ElfW(Ehdr), e_shstrndx), sizeof header.e_shstrndx);
    clear(program.stamp_offset + offsetof(Stamp, crc), sizeof(Stamp) - offsetof(Stamp, crc));

    for (const ElfW(Phdr) & segment : loaded)
        program.crc = crc32(bytes.data() + segment.p_offset, segment.p_filesz, program.crc);
    return program;
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

bool file_check_ok(const std::string& path) {
    const std::optional<Program> program = read_program(path);
    return program && program->stamp.stamped == 1 && program->stamp.crc == program->crc;
}

bool stamp_file(const std::string& path) {
    const std::optional<Program> program = read_program(path);
    if (!program) return false;
    Stamp stamp = program->stamp;
    stamp.crc = program->crc;
    stamp.stamped = 1;
    File file(std::fopen(path.c_str(), "r+b"));
    if (!file || std::fseek(file.get(), static_cast<long>(program->stamp_offset), SEEK_SET) != 0)
        return false;
    if (std::fwrite(&stamp, sizeof stamp, 1, file.get()) != 1) return false;
    return std::fclose(file.release()) == 0;
}

bool self_check() {
    return file_check_ok("/proc/self/exe");
}

}  // namespace pc
