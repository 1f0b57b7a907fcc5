// The Windows console's side of drawing the picture: runs of cells written
// whole, the blank screen of a full redraw, the notice of a small window,
// the cursor.
#include "pc/windows/console_drawing.h"

#include <string>

namespace pc::windows {

namespace {

// The notice of a small window, in reverse video.
constexpr WORD notice_attribute = 0x70;

WORD grey_of(int colour) {
    // In order of brightness, not of number: level 1 gives 8 (dark grey) and level 2 gives 7
    // (light grey). The level indexes the table directly, so it has to be 0 to 3.
    static constexpr WORD greys[4] = {0x0, 0x8, 0x7, 0xF};
    return greys[grey_level(luma_of_colour(colour))];
}

void write_run(HANDLE buffer, int row, int column, const CHAR_INFO* run, int count) {
    // Row and column count from 1, the console's cells from 0, and the rectangle includes its
    // right edge: column 5 with 3 cells covers 4 to 6.
    SMALL_RECT rect{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1),
                    static_cast<SHORT>(column - 2 + count), static_cast<SHORT>(row - 1)};
    WriteConsoleOutputW(buffer, run, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &rect);
}

// Made by draw_picture() for a single drawing and handed to picture.draw(). The handle is
// borrowed: nothing here closes it.
class BufferPainter final : public CellPainter {
  public:
    explicit BufferPainter(HANDLE buffer) : buffer_(buffer) {}
    // The attributes carry the colours themselves: nothing to make afresh.
    void palette_changed() override {}
    void clear_all(const ConsolePicture& picture) override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(buffer_, &info)) {
            const DWORD cells = static_cast<DWORD>(info.dwSize.X) * info.dwSize.Y;
            DWORD done = 0;
            // One fill from the top left corner runs on from row to row, so the whole buffer is
            // blanked, not just the window.
            FillConsoleOutputCharacterW(buffer_, L' ', cells, COORD{0, 0}, &done);
            FillConsoleOutputAttribute(buffer_, 0x07, cells, COORD{0, 0}, &done);
        }
        const std::string notice = picture.notice();
        CHAR_INFO run[Screen::max_columns * 2];
        const int count = std::min<int>(static_cast<int>(notice.size()), std::size(run));
        for (int i = 0; i < count; ++i) {
            run[i].Char.UnicodeChar = static_cast<WCHAR>(notice[i]);
            run[i].Attributes = notice_attribute;
        }
        // Written after the fills, which would wipe it. An empty notice leaves the screen blank.
        if (count > 0) write_run(buffer_, picture.terminal_lines(), 1, run, count);
    }
    void paint(int row, int column, const Cell* cells, int count, bool blink, bool mono) override {
        // Room for one full row: count must not exceed Screen::max_columns.
        CHAR_INFO run[Screen::max_columns];
        for (int i = 0; i < count; ++i) {
            run[i].Char.UnicodeChar = static_cast<WCHAR>(shown_glyph(cells[i].ch));
            run[i].Attributes = attribute_of(cells[i].attr, blink, mono);
        }
        write_run(buffer_, row, column, run, count);
    }

  private:
    HANDLE buffer_;
};

bool place_cursor(HANDLE buffer, ConsolePicture& picture) {
    const CursorPlace place = picture.place_cursor();
    if (place.visibility_changed) {
        // Size and visibility are set together, so a size goes along even when the cursor is
        // hidden.
        CONSOLE_CURSOR_INFO cursor{25, place.visible ? TRUE : FALSE};
        SetConsoleCursorInfo(buffer, &cursor);
    }
    // Unlike the runs, the cursor's place goes to the console as it is, counted from 0.
    if (place.inside && place.changed)
        SetConsoleCursorPosition(
            buffer, COORD{static_cast<SHORT>(place.column), static_cast<SHORT>(place.row)});
    return place.changed;
}

}  // namespace

WORD attribute_of(std::uint8_t attr, bool blink, bool mono) {
    const int fg = attr & 0x0F;
    // With blink on, 0x9E becomes 0x1E, yellow on blue; with it off, all four background bits
    // count and it stays 0x9E.
    const int bg = blink ? (attr >> 4) & 0x07 : attr >> 4;
    if (mono) return static_cast<WORD>(grey_of(fg) | grey_of(bg) << 4);
    return static_cast<WORD>(fg | bg << 4);
}

bool note_window_size(HANDLE buffer, ConsolePicture& picture) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(buffer, &info)) return false;
    // The window's edges are inclusive: Top 0 and Bottom 24 make 25 rows.
    const SHORT rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
    const SHORT columns = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
    if (rows <= 0 || columns <= 0) return false;
    if (info.dwSize.X != columns || info.dwSize.Y != rows)
        SetConsoleScreenBufferSize(buffer, COORD{columns, rows});
    picture.set_terminal_size(rows, columns);
    return true;
}

bool draw_picture(HANDLE buffer, ConsolePicture& picture) {
    BufferPainter painter(buffer);
    // Both results are kept before they are combined: a direct || would skip the cursor whenever
    // cells were drawn.
    const bool cells = picture.draw(painter);
    const bool cursor = place_cursor(buffer, picture);
    return cells || cursor;
}

}  // namespace pc::windows
