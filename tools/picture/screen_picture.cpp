/*
 * Goes from text cells to pixels in two steps: screen_cells copies the screen into a flat vector,
 * and render_cells paints each cell from it as a glyph-sized box. Both use the same row-after-row
 * order, so rows and columns must be those the vector was made with.
 */
#include "tools/picture/screen_picture.h"

namespace picture {

Rgb pc_colour(int colour) {
    // Bit 0 adds blue, bit 1 green, bit 2 red and bit 3 brightness; entry 6 breaks the pattern
    // with half green, which makes it brown.
    static constexpr Rgb palette[16] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
        {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
        {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
        {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
    };
    // The mask keeps the index inside the table: 17 gives entry 1.
    return palette[colour & 0x0F];
}

Image render_cells(const std::vector<pc::Cell>& cells, int rows, int columns,
                   const BitmapFont& font, bool blink) {
    Image image;
    image.width = columns * font.width();
    image.height = rows * font.height();
    image.pixels.resize(static_cast<std::size_t>(image.width) *
                        static_cast<std::size_t>(image.height));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const pc::Cell cell =
                cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                      static_cast<std::size_t>(column)];
            const Rgb fg = pc_colour(cell.attr & 0x0F);
            // For attribute 9Eh the background is 1 with blink on and 9 with it off; the
            // foreground is 14 either way.
            const Rgb bg = pc_colour(blink ? (cell.attr >> 4) & 0x07 : cell.attr >> 4);
            const int glyph = font.glyph_of_cp437(cell.ch);
            for (int y = 0; y < font.height(); ++y) {
                // Index of the box's leftmost pixel on this line: with an 8 by 16 font and 80
                // columns, row 2, column 3, y 5 gives 37 * 640 + 24 = 23704.
                const std::size_t line = static_cast<std::size_t>(row * font.height() + y) *
                                             static_cast<std::size_t>(image.width) +
                                         static_cast<std::size_t>(column * font.width());
                for (int x = 0; x < font.width(); ++x)
                    image.pixels[line + static_cast<std::size_t>(x)] =
                        font.pixel(glyph, x, y) ? fg : bg;
            }
        }
    }
    return image;
}

std::vector<pc::Cell> screen_cells(const pc::Screen& screen) {
    std::vector<pc::Cell> cells;
    // The screen counts from 1 and the vector from 0: on 80 columns, row 2, column 1 lands at
    // index 80.
    for (int row = 1; row <= screen.rows(); ++row)
        for (int column = 1; column <= screen.columns(); ++column)
            cells.push_back(screen.cell(row, column));
    return cells;
}

}  // namespace picture
