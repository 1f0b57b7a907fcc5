/*
 * Turns the bytes of a console font file into glyph lookups and pixel tests. The bytes from
 * read_maybe_gzipped go to parse, which checks the header, copies the bitmaps and then walks the
 * Unicode table into a map from character to glyph. Drawing code asks glyph_of_cp437 for a glyph
 * number and hands it to pixel; a -1 may be passed straight on, since pixel answers false for it.
 */
#include "tools/picture/bitmap_font.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "pc/cp437.h"

namespace picture {

namespace {

// Starts at the highest byte, so 20h 00h 00h 00h gives 32. The caller must make sure four bytes
// exist at the offset; parse does so by asking for 32 bytes first.
std::uint32_t little_endian32(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = value << 8 | static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// One UTF-8 character from the table of a version 2 font; false at a
// malformed sequence.
bool next_utf8(std::string_view bytes, std::size_t& at, char32_t& ch) {
    // The caller has checked that at is inside bytes.
    const auto lead = static_cast<std::uint8_t>(bytes[at]);
    // The lead byte's high bits give the length: C3h >> 5 is 6, so two bytes. A continuation byte
    // such as 80h matches no case and gives 0, which is refused below.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > bytes.size()) return false;
    // The mask drops the length bits: for C3h A9h it is 1Fh, leaving 3, and the loop makes 3 << 6
    // | 29h = E9h.
    ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        const auto next = static_cast<std::uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return false;
        ch = ch << 6 | (next & 0x3F);
    }
    // Moves on only after the whole character was read; a failure leaves at where it was.
    at += static_cast<std::size_t>(length);
    return true;
}

}  // namespace

// Version 1: 2 magic bytes 36h 04h, a mode byte (bit 0: 512 glyphs, bits 1
// and 2: a Unicode table follows), the height; glyphs 8 pixels wide. The
// table holds 16-bit little-endian characters, each glyph's list ended by
// FFFFh (FFFEh starts sequences, which a single cell cannot show).
// Version 2: magic 72h B5h 4Ah 86h, then 32-bit fields (version, header
// size, flags with bit 0 for the table, glyph count, bytes a glyph,
// height, width); its table is UTF-8, each list ended by FFh, sequences
// after FEh.
std::optional<BitmapFont> BitmapFont::parse(std::string_view bytes, std::string& error) {
    BitmapFont font;
    std::size_t table_at = 0;
    bool table = false, wide = false;
    if (bytes.size() >= 4 && bytes.substr(0, 2) == std::string_view("\x36\x04", 2)) {
        const auto mode = static_cast<std::uint8_t>(bytes[2]);
        font.glyph_count_ = (mode & 0x01) ? 512 : 256;
        font.height_ = static_cast<std::uint8_t>(bytes[3]);
        font.width_ = 8;
        font.row_bytes_ = 1;
        table = (mode & 0x06) != 0;
        table_at = 4;
    } else if (bytes.size() >= 32 &&
               bytes.substr(0, 4) == std::string_view("\x72\xB5\x4A\x86", 4)) {
        const std::uint32_t header = little_endian32(bytes, 8);
        const std::uint32_t flags = little_endian32(bytes, 12);
        const std::uint32_t count = little_endian32(bytes, 16);
        const std::uint32_t glyph_bytes = little_endian32(bytes, 20);
        const std::uint32_t height = little_endian32(bytes, 24);
        const std::uint32_t width = little_endian32(bytes, 28);
        // The limits keep every later product small and let the fields fit an int. Width is tested
        // before width + 7 is computed, so that sum cannot wrap. A 12 by 24 glyph needs 2 bytes a
        // row, 48 in all.
        if (header < 32 || header > bytes.size() || count == 0 || count > 65536 || width == 0 ||
            width > 64 || height == 0 || height > 64 || glyph_bytes != (width + 7) / 8 * height) {
            error = "the font's header does not describe a font";
            return std::nullopt;
        }
        font.glyph_count_ = static_cast<int>(count);
        font.height_ = static_cast<int>(height);
        font.width_ = static_cast<int>(width);
        font.row_bytes_ = static_cast<int>((width + 7) / 8);
        table = (flags & 0x01) != 0;
        wide = true;
        // The glyphs begin where the header says it ends, which may be past the 32 bytes read
        // here.
        table_at = header;
    } else {
        error = "not a PSF console font";
        return std::nullopt;
    }
    // Only a version 1 font can get here with height 0; the version 2 branch has refused it
    // already.
    if (font.height_ == 0) {
        error = "the font's glyphs have no height";
        return std::nullopt;
    }

    const std::size_t size = static_cast<std::size_t>(font.glyph_count_) *
                             static_cast<std::size_t>(font.row_bytes_ * font.height_);
    // Both branches leave table_at no larger than the file, so the subtraction cannot wrap below
    // zero.
    if (bytes.size() - table_at < size) {
        error = "the font file is shorter than its glyphs";
        return std::nullopt;
    }
    font.bitmaps_.assign(bytes.begin() + static_cast<std::ptrdiff_t>(table_at),
                         bytes.begin() + static_cast<std::ptrdiff_t>(table_at + size));
    // The map stays empty here, and that is what makes has_unicode_table false.
    if (!table) return font;

    std::size_t at = table_at + size;
    // The lists stand in glyph order and carry no numbers, so each terminator must be consumed to
    // keep glyph in step with the table.
    for (int glyph = 0; glyph < font.glyph_count_; ++glyph) {
        bool in_sequence = false;
        for (;;) {
            char32_t ch = 0;
            if (wide) {
                // A table that stops early is no error: the glyphs left over get no characters.
                if (at >= bytes.size()) break;
                const auto byte = static_cast<std::uint8_t>(bytes[at]);
                if (byte == 0xFF) {
                    ++at;
                    break;
                }
                if (byte == 0xFE) {
                    ++at;
                    // Stays set until this glyph's list ends. The characters after it are still
                    // decoded, to find the end, but not entered in the map.
                    in_sequence = true;
                    continue;
                }
                if (!next_utf8(bytes, at, ch)) {
                    error = "the font's Unicode table is not UTF-8";
                    return std::nullopt;
                }
            } else {
                if (at + 2 > bytes.size()) break;
                ch = static_cast<std::uint8_t>(bytes[at]) |
                     static_cast<char32_t>(static_cast<std::uint8_t>(bytes[at + 1])) << 8;
                at += 2;
                if (ch == 0xFFFF) break;
                if (ch == 0xFFFE) {
                    in_sequence = true;
                    continue;
                }
            }
            // The first glyph that names a character shows it.
            if (!in_sequence) font.glyph_of_.emplace(ch, glyph);
        }
    }
    return font;
}

int BitmapFont::glyph_of(char32_t ch) const {
    const auto found = glyph_of_.find(ch);
    return found == glyph_of_.end() ? -1 : found->second;
}

int BitmapFont::glyph_of_cp437(std::uint8_t byte) const {
    // Also taken when the header promised a table but no single character came out of it. A font
    // of fewer than 256 glyphs gives -1 for the bytes beyond its count.
    if (!has_unicode_table()) return byte < glyph_count_ ? byte : -1;
    const int glyph = glyph_of(pc::cp437_to_unicode(byte));
    // Byte 0 shows as a blank on the PC; a table without U+0000 has one.
    if (glyph < 0 && byte == 0) return glyph_of(U' ');
    return glyph;
}

bool BitmapFont::pixel(int glyph, int x, int y) const {
    if (glyph < 0 || glyph >= glyph_count_ || x < 0 || x >= width_ || y < 0 || y >= height_)
        return false;
    // Glyphs lie one after another, each height_ rows of row_bytes_ bytes: in an 8 by 16 font, row
    // 3 of glyph 65 is at (65 * 16 + 3) * 1 = 1043.
    const std::size_t row = (static_cast<std::size_t>(glyph) * static_cast<std::size_t>(height_) +
                             static_cast<std::size_t>(y)) *
                            static_cast<std::size_t>(row_bytes_);
    // Bit 7 is the leftmost pixel: x = 10 reads the row's second byte with mask 20h.
    return (bitmaps_[row + static_cast<std::size_t>(x / 8)] & (0x80 >> (x % 8))) != 0;
}

std::optional<std::string> read_maybe_gzipped(const std::string& path, std::string& error) {
    // In read mode zlib passes a file without a gzip header through unchanged, so plain fonts need
    // no separate path.
    gzFile file = gzopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    int n;
    while ((n = gzread(file, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    int code = Z_OK;
    const char* reason = gzerror(file, &code);
    gzclose(file);
    if (n < 0 || (code != Z_OK && code != Z_BUF_ERROR)) {
        error = path + ": " + reason;
        return std::nullopt;
    }
    return bytes;
}

}  // namespace picture
