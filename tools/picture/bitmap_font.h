// A console bitmap font in the PSF formats of the Linux console (version 1
// and 2), as Debian ships them: fixed-size glyphs of one bit a pixel and,
// where the font has one, the table that says which Unicode characters each
// glyph shows. The picture finds a code page 437 byte's glyph through that
// table, so a font in any glyph order serves.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace picture {

class BitmapFont {
  public:
    // Reads a PSF font from its bytes (already unpacked); nullopt and the
    // reason in error for anything else or a short file.
    static std::optional<BitmapFont> parse(std::string_view bytes, std::string& error);

    int width() const { return width_; }
    int height() const { return height_; }
    int glyph_count() const { return glyph_count_; }
    bool has_unicode_table() const { return !glyph_of_.empty(); }

    // The glyph showing a character, or -1 when the table names none.
    int glyph_of(char32_t ch) const;
    // The glyph a code page 437 byte shows: through the Unicode table when
    // the font has one, else the byte itself (a font in code page order).
    // -1 when the font has no such glyph.
    int glyph_of_cp437(std::uint8_t byte) const;
    // Whether the pixel at x (0 at the left), y (0 at the top) of a glyph
    // is set.
    bool pixel(int glyph, int x, int y) const;

  private:
    int width_ = 0, height_ = 0, glyph_count_ = 0;
    int row_bytes_ = 0;
    std::vector<std::uint8_t> bitmaps_;
    std::map<char32_t, int> glyph_of_;
};

// The bytes of a file, unpacked when it is gzip-compressed (console fonts
// usually are: .psf.gz); a plain file comes back as it is. nullopt and the
// reason in error when it cannot be read.
std::optional<std::string> read_maybe_gzipped(const std::string& path, std::string& error);

}  // namespace picture
