// The PC's text screen: video memory of (CP437 byte, attribute) cells, the
// text modes, a text window with its cursor and current attribute, TTY
// writes, clears, line insert/delete, direct cell writes and framed windows.
// It knows nothing of terminals; the console shows it.
//
// Coordinates: rows and columns count from 1. "Screen" positions are
// absolute; the cursor and TTY operations are relative to the text window
// (column 1, row 1 is the window's top left), as on the PC.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// A window's corners in screen coordinates, inclusive.
struct Rect {
    int left = 1, top = 1, right = 80, bottom = 25;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// The six characters a frame is drawn with.
struct FrameChars {
    std::uint8_t vertical, horizontal, lower_right, upper_right, lower_left, upper_left;
};
inline constexpr FrameChars single_frame{179, 196, 217, 191, 192, 218};
inline constexpr FrameChars double_frame{0xBA, 0xCD, 0xBC, 0xBB, 0xC8, 0xC9};
// Double horizontal, single vertical: the setup program's windows.
inline constexpr FrameChars double_top_frame{0xB3, 0xCD, 0xBE, 0xB8, 0xD4, 0xD5};

class Screen {
  public:
    static constexpr int max_rows = 50;
    static constexpr int max_columns = 80;

    // Mode 3, 25 rows, blink on, window the whole screen, attribute 07h,
    // cleared, cursor home and shown, frame set single.
    void reset();

    // Text modes 0 (40 columns mono), 1 (40 colour), 2 (80 mono), 3 (80
    // colour); other values are ignored. A mode change clears the screen,
    // goes back to 25 rows, sets the window to the whole screen, the
    // attribute to 07h and the cursor home.
    void set_text_mode(int mode);
    int text_mode() const { return mode_; }
    bool colour_mode() const { return mode_ == 1 || mode_ == 3; }
    // The 8-by-8 font: 50 rows (as on a VGA) on, 25 off; as a mode change.
    void set_font8x8(bool on);
    bool font8x8() const { return rows_ == 50; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

    // Blink on: bit 7 blinks, backgrounds 0-7. Off: bit 7 brightens the
    // background, so backgrounds 8-15 show.
    void set_blink(bool on);
    bool blink() const { return blink_; }

    // The text window, in screen coordinates. A window that does not fit
    // the screen, or whose right/bottom lies before its left/top, is
    // ignored. The cursor goes to the window's top left.
    void set_window(int left, int top, int right, int bottom);
    Rect window() const { return window_; }

    // The current attribute: foreground bits 0-3, background 4-6, blink 7.
    std::uint8_t attribute() const { return attr_; }
    void set_attribute(std::uint8_t attr) { attr_ = attr; }
    void set_foreground(int colour);  // 0-15, plus 16 for blink (bit 7)
    void set_background(int colour);  // 0-7 (higher bits dropped)

    // The cursor, relative to the window. A position outside the window is
    // ignored.
    int cursor_column() const { return cursor_col_ - window_.left + 1; }
    int cursor_row() const { return cursor_row_ - window_.top + 1; }
    void move_cursor(int column, int row);
    // The cursor in screen coordinates, for the console.
    int screen_cursor_row() const { return cursor_row_; }
    int screen_cursor_column() const { return cursor_col_; }
    void hide_cursor();
    void show_cursor();
    bool cursor_visible() const { return cursor_visible_; }

    // TTY output at the cursor in the current attribute: CR to column 1, LF
    // down a row (same column), BS left one (no erase, not past column 1),
    // BEL a tone, every other byte its glyph. Writing past the window's
    // right edge wraps to the next row; moving below its bottom scrolls the
    // window up one row, the new row blank in the current attribute.
    void write_char(std::uint8_t byte);
    // A glyph byte (not BEL, BS, LF or CR) as write_char shows it, without
    // the look at control bytes: the interpreter's path for each glyph.
    void write_glyph(std::uint8_t byte) {
        *at(cursor_row_, cursor_col_) = Cell{byte, attr_};
        if (++cursor_col_ > window_.right) wrap();
        touch();
    }
    void write(std::string_view text);
    // Bytes without BEL, BS, LF or CR, each shown as write_glyph shows it.
    void write_glyphs(std::string_view glyphs);
    void write_line(std::string_view text);  // text, then CR LF

    // Clear the window with blanks in the current attribute, cursor home.
    void clear_window();
    // Clear from the cursor to the window's right edge.
    void clear_to_end_of_line();
    // Clear a rectangle in screen coordinates (clipped to the screen).
    void clear_rect(int left, int top, int right, int bottom, std::uint8_t attr);
    // Insert a blank row at the cursor's row, the rows below move down and
    // the window's last row is lost; delete moves them up and blanks the
    // last row. Both stay inside the window; the cursor does not move.
    void insert_line();
    void delete_line();

    // Direct video memory, screen coordinates, no cursor movement. Writes
    // are clipped at the screen's edge (no wrap). Out-of-range reads give a
    // blank 07h cell.
    Cell cell(int row, int column) const;
    void put_cell(int row, int column, Cell cell);
    void write_at(int row, int column, std::string_view text, std::uint8_t attr);
    void fill(int row, int column, int count, std::uint8_t ch, std::uint8_t attr);
    // The text of a row, as bytes, for tests and the console's last picture.
    std::string_view row_text(int row) const;

    // Framed windows. The frame is drawn on the rectangle's edge in
    // frame_attr with the given characters; with clear_interior the inside
    // is blanked in interior_attr. A title is written on the top edge in
    // title_attr, cut to the width less 2, starting at
    // left + (width - length) / 2. The text window is not changed.
    void set_frame_chars(const FrameChars& chars) { frame_ = chars; }
    const FrameChars& frame_chars() const { return frame_; }
    void frame_window(int left, int top, int right, int bottom, std::uint8_t frame_attr,
                      bool clear_interior, std::uint8_t interior_attr, std::string_view title = {},
                      std::uint8_t title_attr = 0);

    // Windows that open over the screen and close again, in two steps as
    // the window layer gives them: making a window takes memory for its
    // record (and, when the covered cells are to be saved, for those), and
    // fails when that memory is short; showing the newest made window
    // draws it with frame_window (the frame characters of the window's
    // own) and fails for a window that does not fit the screen with room
    // for its frame. Closing takes the newest window away: the cells it
    // covered come back when they were saved, otherwise its rectangle is
    // blanked in the current attribute. The text window and the cursor are
    // left as they are.
    struct WindowPlan {
        Rect rect;
        bool frame = true;
        bool clear_interior = true;
        bool save_covered = false;
        std::uint8_t interior_attr = 0x07, frame_attr = 0x07, title_attr = 0x07;
        std::string_view title;
        FrameChars frame_chars = single_frame;
    };
    bool make_window(const WindowPlan& plan);
    bool show_window();
    void close_window();
    int open_windows() const { return static_cast<int>(windows_.size()); }
    // For tests: after `count` more windows are made, the next one fails as
    // if memory were short (and every one after it). Negative: never.
    void fail_window_after(int count) { windows_before_failure_ = count; }

    // Text centred on a column of a screen row: it starts at
    // centre - length / 2.
    void write_centred(int row, std::string_view text, std::uint8_t attr, int centre = 40);

    // Changes since start; the console redraws only when this moved.
    std::uint64_t version() const { return version_; }

  private:
    void scroll_up();
    void new_line();
    void wrap();
    void blank_row(int row, int left, int right, std::uint8_t attr);
    Cell* at(int row, int column) {
        return &cells_[row_index_[row - 1] * max_columns + (column - 1)];
    }
    const Cell* at(int row, int column) const {
        return &cells_[row_index_[row - 1] * max_columns + (column - 1)];
    }
    // Full-width rows of the window from first to last turn round by one
    // in the row index: the last comes first (down) or the first last (up).
    void turn_rows(int first, int last, bool down);
    static constexpr std::array<std::uint8_t, max_rows> rows_in_order() {
        std::array<std::uint8_t, max_rows> order{};
        for (int row = 0; row < max_rows; ++row) order[row] = static_cast<std::uint8_t>(row);
        return order;
    }
    void touch() { ++version_; }
    void apply_mode(int mode, int rows);

    struct OpenWindow {
        WindowPlan plan;  // its title is left empty: the record keeps its own
        std::string title;
        std::vector<Cell> covered;
        bool shown = false;
    };
    std::vector<OpenWindow> windows_;
    int windows_before_failure_ = -1;

    // The cells, a row of max_columns at a time; row_index_ says which of
    // those rows each screen row is, so that a full-width window scrolls,
    // inserts and deletes lines by reordering the index, not the cells.
    Cell cells_[max_rows * max_columns];
    std::array<std::uint8_t, max_rows> row_index_ = rows_in_order();
    mutable char row_buffer_[max_columns];
    int mode_ = 3;
    int rows_ = 25;
    int columns_ = 80;
    bool blink_ = true;
    Rect window_;
    std::uint8_t attr_ = 0x07;
    int cursor_row_ = 1;  // screen coordinates
    int cursor_col_ = 1;
    bool cursor_visible_ = true;
    FrameChars frame_ = single_frame;
    std::uint64_t version_ = 0;
};

extern Screen screen;

}  // namespace pc
