/*
 * Builds a PNG in memory from an Image. encode_png lays the pixels out as filtered rows, deflates
 * them in one piece and wraps the result with put_chunk, which adds the length and CRC. Writing
 * the string to a file is left to the caller.
 */
#include "tools/picture/png.h"

#include <zlib.h>

#include <stdexcept>

namespace picture {

namespace {

void put_big_endian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// A chunk: its length, type and data, and the CRC of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the CRC below covers the type too, so even the empty
    // IEND carries a CRC.
    put_big_endian32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    put_big_endian32(
        out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
}

}  // namespace

std::string encode_png(const Image& image) {
    std::string header;
    put_big_endian32(header, static_cast<std::uint32_t>(image.width));
    put_big_endian32(header, static_cast<std::uint32_t>(image.height));
    // The explicit length keeps the zero bytes, at which a plain C string would end.
    header +=
        std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace

    std::string raw;
    // One filter byte and three colour bytes a pixel: a row 640 wide takes 1921.
    raw.reserve(static_cast<std::size_t>(image.height) *
                (1 + 3 * static_cast<std::size_t>(image.width)));
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';  // filter type 0: the row as it is
        for (int x = 0; x < image.width; ++x) {
            const Rgb p = image.at(x, y);
            raw += static_cast<char>(p.r);
            raw += static_cast<char>(p.g);
            raw += static_cast<char>(p.b);
        }
    }
    // The bound covers the worst case, so the buffer is big enough; compress2 then replaces size
    // with the length really used.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string deflated(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
                  reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the picture");
    // Without this cut the unused zero bytes would end up in the IDAT chunk.
    deflated.resize(size);

    std::string png("\x89PNG\r\n\x1A\n", 8);
    put_chunk(png, "IHDR", header);
    put_chunk(png, "IDAT", deflated);
    put_chunk(png, "IEND", "");
    return png;
}

}  // namespace picture
