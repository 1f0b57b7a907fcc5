// What a console shows of pc::screen and how it is brought up to date, the
// same for every system's console: the cells last drawn, the part of the
// screen in view on a terminal of a given size (all of it, or around the
// cursor with a notice on the last row when the terminal is too small),
// and where the cursor was put. Each console draws through a CellPainter;
// only cells that differ from the last picture are drawn again.
#pragma once

#include <cstdint>
#include <string>

#include "pc/screen.h"

namespace pc {

// The part of the screen a terminal shows.
struct ConsoleView {
    int top = 0, left = 0;  // the screen's row and column at the corner, 0-based
    int rows = 0, columns = 0;
    bool clipped = false;
    friend bool operator==(const ConsoleView&, const ConsoleView&) = default;
};

class ConsolePicture;

// How a console draws: rows and columns count from 1 on the terminal.
class CellPainter {
  public:
    // The screen went from colour to monochrome or back: colours made for
    // the old palette no longer fit.
    virtual void palette_changed() = 0;
    // A whole redraw begins: the terminal is blanked and the notice of a
    // clipped view drawn.
    virtual void clear_all(const ConsolePicture& picture) = 0;
    // A run of cells of one terminal row that changed.
    virtual void paint(int row, int column, const Cell* cells, int count, bool blink,
                       bool mono) = 0;

  protected:
    ~CellPainter() = default;
};

// Where the terminal's cursor goes: 0-based on the terminal, hidden when
// the screen hides it or it lies beyond the view.
struct CursorPlace {
    int row = 0, column = 0;
    bool inside = false;
    bool visible = false;
    bool visibility_changed = false;
    bool changed = false;  // shown or hidden, or moved
};

class ConsolePicture {
  public:
    // The terminal's size; true when it changed, which redraws it whole.
    bool set_terminal_size(int lines, int columns);
    int terminal_lines() const { return term_lines_; }
    int terminal_columns() const { return term_columns_; }
    // The next draw redraws everything.
    void redraw_all() { full_redraw_ = true; }
    // The terminal's cursor is in an unknown state: the next placing sets it.
    void forget_cursor() { cursor_shown_ = -1; }

    // Brings the terminal up to the screen; true when any cell was drawn.
    bool draw(CellPainter& painter);
    // Where the cursor goes now, and whether that changed.
    CursorPlace place_cursor();

    const ConsoleView& view() const { return view_; }
    // The clipped view's notice, padded to the terminal's width; empty when
    // the whole screen is shown or the terminal has a single row.
    std::string notice() const;

  private:
    void choose_view();

    Cell shown_[Screen::max_rows * Screen::max_columns];
    bool full_redraw_ = true;
    std::uint64_t shown_version_ = 0;
    int shown_rows_ = 0, shown_columns_ = 0;
    int shown_mode_ = -1;
    bool shown_blink_ = true;
    int term_lines_ = 0, term_columns_ = 0;
    int cursor_row_ = -1, cursor_column_ = -1, cursor_shown_ = -1;
    ConsoleView view_;
};

// The character a cell's byte shows (CP437 as Unicode, control values as
// a blank).
char32_t shown_glyph(std::uint8_t byte);

// The screen's rows from the top to the cursor's row, trailing blanks cut,
// one line each: what the sysop keeps seeing once the program has ended.
std::u32string last_picture();

// The brightness (0-255) of each PC colour, for the monochrome modes, and
// the nearest of black, dark grey, light grey and white (0-3) to one.
int luma_of_colour(int colour);
int grey_level(int luma);

}  // namespace pc
