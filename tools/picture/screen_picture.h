// The PC's text screen as a picture: each cell's glyph from a bitmap font
// in the cell's foreground on its background, in the 16 colours of a VGA.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/screen.h"
#include "tools/picture/bitmap_font.h"

namespace picture {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colour of a PC colour number 0-15.
Rgb pc_colour(int colour);

struct Image {
    int width = 0, height = 0;
    std::vector<Rgb> pixels;  // row after row, from the top left
    Rgb at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

// The cells rows by columns, row after row from the top left, each drawn
// in a font-sized box. With blink on, attribute bit 7 blinks and the
// background is bits 4-6 (the picture shows the text as it stands between
// blinks); with blink off, bits 4-7 are the background, bright ones too.
// A glyph the font lacks shows as its background alone.
Image render_cells(const std::vector<pc::Cell>& cells, int rows, int columns,
                   const BitmapFont& font, bool blink);

// The PC's screen as it stands, every row of it.
std::vector<pc::Cell> screen_cells(const pc::Screen& screen);

}  // namespace picture
