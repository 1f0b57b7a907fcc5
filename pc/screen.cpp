// The PC text screen: video memory, text modes, the text window and its
// cursor, TTY output and the window and fast-write operations.
#include "pc/screen.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "pc/speaker.h"

namespace pc {

// Holds the shared screen object and the operations that change its cells. Text enters through
// write, which splits it into glyph runs and control bytes; fill_cells stores the runs, and wrap,
// new_line and scroll_up take over at the window's edges. Rows are found through row_index_, so
// that an 80-column window scrolls without its cells being moved. Helpers such as blank_row,
// turn_rows and scroll_up do not raise version_; their callers do that with touch. Windows form a
// stack: make_window pushes a record, and show_window and close_window work on the newest one.
Screen screen;

namespace {

constexpr std::uint8_t bel = 7;
constexpr std::uint8_t bs = 8;
constexpr std::uint8_t lf = 10;
constexpr std::uint8_t cr = 13;
constexpr std::uint8_t normal_attr = 0x07;

// The bytes TTY output acts on instead of showing: BEL, BS, LF and CR.
constexpr unsigned tty_controls = (1u << bel) | (1u << bs) | (1u << lf) | (1u << cr);

inline bool is_tty_control(std::uint8_t byte) {
    // The comparison comes first because a shift by 32 or more, as for byte 200, would be
    // undefined on the 32-bit mask.
    return byte <= cr && ((tty_controls >> byte) & 1u) != 0;
}

// n cells of the glyphs from p in one attribute; on a little-endian
// machine four cells are put together in a register and stored at once.
void fill_cells(Cell* cell, const std::uint8_t* p, std::ptrdiff_t n, std::uint8_t attr) {
    std::ptrdiff_t i = 0;
    if constexpr (std::endian::native == std::endian::little && sizeof(Cell) == 2) {
        // The multiplication puts the attribute in the high byte of each 16-bit lane, which on a
        // little-endian machine is the cell's second byte, attr.
        const std::uint64_t attrs = attr * 0x0100010001000100ull;
        for (; i + 4 <= n; i += 4) {
            std::uint32_t glyphs;
            std::memcpy(&glyphs, p + i, sizeof glyphs);
            std::uint64_t spread = glyphs;
            // Two steps spread four glyph bytes to one per 16-bit lane: "ABCD" loads as
            // 0x44434241, becomes 0x0000444300004241 and then 0x0044004300420041. With attribute
            // 07h the stored value is 0x0744074307420741.
            spread = (spread | spread << 16) & 0x0000FFFF0000FFFFull;
            spread = (spread | spread << 8) & 0x00FF00FF00FF00FFull;
            const std::uint64_t four = spread | attrs;
            std::memcpy(static_cast<void*>(cell + i), &four, sizeof four);
        }
    }
    // Stores the last one to three cells, or the whole run where the fast path does not apply.
    for (; i < n; ++i) cell[i] = Cell{p[i], attr};
}

}  // namespace

void Screen::reset() {
    blink_ = true;
    cursor_visible_ = true;
    frame_ = single_frame;
    windows_.clear();
    // Negative switches the test failure off, so a count left by fail_window_after does not
    // outlive a reset.
    windows_before_failure_ = -1;
    apply_mode(3, 25);
}

void Screen::apply_mode(int mode, int rows) {
    mode_ = mode;
    rows_ = rows;
    columns_ = (mode == 0 || mode == 1) ? 40 : 80;
    // Clears the whole store, also the rows and columns the mode does not show. Rows stay
    // max_columns apart in the store even in the 40-column modes.
    std::fill(std::begin(cells_), std::end(cells_), Cell{' ', normal_attr});
    row_index_ = rows_in_order();
    window_ = Rect{1, 1, columns_, rows_};
    attr_ = normal_attr;
    cursor_row_ = 1;
    cursor_col_ = 1;
    touch();
}

void Screen::set_text_mode(int mode) {
    if (mode < 0 || mode > 3) return;
    apply_mode(mode, 25);
}

void Screen::set_font8x8(bool on) {
    // The mode number is kept, so modes 0 and 1 stay 40 columns wide with 50 rows. The screen is
    // cleared even when the font does not change.
    apply_mode(mode_, on ? 50 : 25);
}

void Screen::set_blink(bool on) {
    blink_ = on;
    // No cell changes here, but bit 7 of the attributes now shows differently, so the console has
    // to redraw.
    touch();
}

void Screen::set_window(int left, int top, int right, int bottom) {
    if (left < 1 || top < 1 || right > columns_ || bottom > rows_) return;
    if (right < left || bottom < top) return;
    window_ = Rect{left, top, right, bottom};
    cursor_col_ = left;
    cursor_row_ = top;
    touch();
}

void Screen::set_foreground(int colour) {
    const auto c = static_cast<std::uint8_t>(colour);
    // Mask 0x70 keeps only the background, so a colour below 16 also ends blinking. With attribute
    // 17h, colour 20 gives 10h | 04h | 80h = 94h.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (c & 0x0F) | (c > 0x0F ? 0x80 : 0));
}

void Screen::set_background(int colour) {
    const auto c = static_cast<std::uint8_t>(colour);
    // Mask 0x8F keeps blink and foreground. With attribute 07h, colour 9 loses its high bit,
    // becomes 1 and gives 17h.
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((c & 0x07) << 4));
}

void Screen::move_cursor(int column, int row) {
    if (column < 1 || row < 1 || column > window_.width() || row > window_.height()) return;
    // The cursor is kept in screen coordinates: in a window whose left is 10, column 3 is stored
    // as 12.
    cursor_col_ = window_.left + column - 1;
    cursor_row_ = window_.top + row - 1;
    touch();
}

void Screen::hide_cursor() {
    cursor_visible_ = false;
    touch();
}

void Screen::show_cursor() {
    cursor_visible_ = true;
    touch();
}

// --- TTY output -----------------------------------------------------------

// Four cells at a time as one 8-byte store, the rest one by one.
void Screen::blank_row(int row, int left, int right, std::uint8_t attr) {
    Cell* cell = at(row, left);
    const Cell blank{' ', attr};
    std::uint16_t one;
    std::memcpy(&one, &blank, sizeof one);
    // The cell's two bytes are copied as they lie in memory and repeated in all four lanes, so
    // this works in either byte order. Ten columns take two stores and leave two cells for fill_n.
    const std::uint64_t four = one * 0x0001000100010001ull;
    int count = right - left + 1;
    for (; count >= 4; count -= 4, cell += 4)
        std::memcpy(static_cast<void*>(cell), &four, sizeof four);
    std::fill_n(cell, count, blank);
}

void Screen::turn_rows(int first, int last, bool down) {
    // begin is the entry of the first row and end lies one past the last. Entries 0, 1, 2 become
    // 2, 0, 1 when turned down and 1, 2, 0 when turned up. The row that comes round still holds
    // its old text, so callers blank it afterwards.
    auto* const begin = row_index_.data() + first - 1;
    auto* const end = row_index_.data() + last;
    if (down)
        std::rotate(begin, end - 1, end);
    else
        std::rotate(begin, begin + 1, end);
}

void Screen::scroll_up() {
    const int width = window_.width();
    // An index entry stands for a whole stored row, so turning it under a narrower window would
    // also move the cells beside that window. Windows in the 40-column modes therefore take the
    // copying path too.
    if (width == max_columns) {
        turn_rows(window_.top, window_.bottom, false);
    } else {
        // Goes from the top down, so that each row is read before it is overwritten.
        for (int row = window_.top; row < window_.bottom; ++row)
            std::memmove(at(row, window_.left), at(row + 1, window_.left), sizeof(Cell) * width);
    }
    blank_row(window_.bottom, window_.left, window_.right, attr_);
}

void Screen::new_line() {
    if (cursor_row_ < window_.bottom)
        ++cursor_row_;
    else
        scroll_up();
}

void Screen::write_char(std::uint8_t byte) {
    switch (byte) {
        case bel:
            speaker.beep();
            // A tone changes nothing on the screen, so this returns without touch.
            return;
        case bs:
            if (cursor_col_ > window_.left) --cursor_col_;
            break;
        case lf:
            new_line();
            break;
        case cr:
            cursor_col_ = window_.left;
            break;
        default:
            write_glyph(byte);
            return;
    }
    touch();
}

// Past the window's right edge: the start of the next row.
void Screen::wrap() {
    cursor_col_ = window_.left;
    new_line();
}

void Screen::write(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        if (is_tty_control(*p)) {
            write_char(*p++);
            continue;
        }
        // The run holds at least one glyph, since the byte here was just found not to be a
        // control. "AB\r\nC" is handled as a run of two, CR, LF and a run of one.
        const auto* const run_start = p;
        while (p != end && !is_tty_control(*p)) ++p;
        write_glyphs(std::string_view(reinterpret_cast<const char*>(run_start),
                                      static_cast<std::size_t>(p - run_start)));
    }
    touch();
}

// The glyphs go straight into the row up to the window's right edge; the
// cursor wraps once there.
void Screen::write_glyphs(std::string_view glyphs) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(glyphs.data());
    const auto* const end = p + glyphs.size();
    const std::uint8_t attr = attr_;
    while (p != end) {
        // The cursor rests inside the window between writes, so there is room for at least one
        // glyph. With the right edge at 80 and the cursor at 78, five glyphs go out as three, a
        // wrap, then two.
        const std::ptrdiff_t room = std::max(window_.right - cursor_col_ + 1, 0);
        const std::ptrdiff_t n = std::min(room, end - p);
        fill_cells(at(cursor_row_, cursor_col_), p, n, attr);
        p += n;
        cursor_col_ += static_cast<int>(n);
        // The wrap comes as soon as the last column is filled, not with the next glyph, so a glyph
        // in the window's bottom right corner scrolls at once.
        if (cursor_col_ > window_.right) wrap();
    }
    touch();
}

void Screen::write_line(std::string_view text) {
    write(text);
    // A text that just fills the row has already wrapped, so this line end moves down once more
    // and leaves an empty row.
    write("\r\n");
}

// --- Clearing and lines ---------------------------------------------------

void Screen::clear_window() {
    for (int row = window_.top; row <= window_.bottom; ++row)
        blank_row(row, window_.left, window_.right, attr_);
    cursor_col_ = window_.left;
    cursor_row_ = window_.top;
    touch();
}

void Screen::clear_to_end_of_line() {
    blank_row(cursor_row_, cursor_col_, window_.right, attr_);
    touch();
}

void Screen::clear_rect(int left, int top, int right, int bottom, std::uint8_t attr) {
    // Clipping is to the screen, not the text window, and a rectangle wholly outside ends up with
    // its edges crossed and is dropped below.
    left = std::max(left, 1);
    top = std::max(top, 1);
    right = std::min(right, columns_);
    bottom = std::min(bottom, rows_);
    if (right < left || bottom < top) return;
    for (int row = top; row <= bottom; ++row) blank_row(row, left, right, attr);
    touch();
}

void Screen::insert_line() {
    const int width = window_.width();
    if (width == max_columns) {
        turn_rows(cursor_row_, window_.bottom, true);
    } else {
        // Goes from the bottom up, the reverse of scroll_up, because the rows move down and each
        // must be read before it is overwritten.
        for (int row = window_.bottom; row > cursor_row_; --row)
            std::memmove(at(row, window_.left), at(row - 1, window_.left), sizeof(Cell) * width);
    }
    blank_row(cursor_row_, window_.left, window_.right, attr_);
    touch();
}

void Screen::delete_line() {
    const int width = window_.width();
    if (width == max_columns) {
        turn_rows(cursor_row_, window_.bottom, false);
    } else {
        // As in scroll_up, but starting at the cursor's row, so the rows above it stay.
        for (int row = cursor_row_; row < window_.bottom; ++row)
            std::memmove(at(row, window_.left), at(row + 1, window_.left), sizeof(Cell) * width);
    }
    blank_row(window_.bottom, window_.left, window_.right, attr_);
    touch();
}

// --- Direct video memory --------------------------------------------------

Cell Screen::cell(int row, int column) const {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return Cell{' ', normal_attr};
    return *at(row, column);
}

void Screen::put_cell(int row, int column, Cell cell) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
    *at(row, column) = cell;
    touch();
}

void Screen::write_at(int row, int column, std::string_view text, std::uint8_t attr) {
    if (row < 1 || row > rows_) return;
    // Clip the text to the columns of the screen.
    long first = std::max(0L, 1L - column);
    // first and last are indexes into the text. "HELLO" at column -2 has first 3 and shows "LO" in
    // columns 1 and 2; at column 78 of 80, last is 3 and "HEL" shows.
    long last = std::min(static_cast<long>(text.size()), static_cast<long>(columns_) - column + 1);
    if (last <= first) return;
    Cell* cell = at(row, column + static_cast<int>(first));
    for (long i = first; i < last; ++i) *cell++ = Cell{static_cast<std::uint8_t>(text[i]), attr};
    touch();
}

void Screen::fill(int row, int column, int count, std::uint8_t ch, std::uint8_t attr) {
    if (row < 1 || row > rows_ || count <= 0) return;
    const long first = std::max(1L, static_cast<long>(column));
    // The end is worked out from the column as given, so cells cut off at the left still count:
    // column -2 with count 5 fills columns 1 and 2.
    const long last = std::min(static_cast<long>(columns_), static_cast<long>(column) + count - 1);
    if (last < first) return;
    std::fill_n(at(row, static_cast<int>(first)), last - first + 1, Cell{ch, attr});
    touch();
}

std::string_view Screen::row_text(int row) const {
    if (row < 1 || row > rows_) return {};
    const Cell* cell = at(row, 1);
    // The view returned points into row_buffer_, which the next call overwrites, so a caller that
    // needs two rows must copy the first.
    for (int i = 0; i < columns_; ++i) row_buffer_[i] = static_cast<char>(cell[i].ch);
    return std::string_view(row_buffer_, columns_);
}

// --- Framed windows and centred text --------------------------------------

void Screen::frame_window(int left, int top, int right, int bottom, std::uint8_t frame_attr,
                          bool clear_interior, std::uint8_t interior_attr, std::string_view title,
                          std::uint8_t title_attr) {
    // A frame needs two columns and two rows for its corners.
    if (right <= left || bottom <= top) return;
    const int width = right - left + 1;
    // A frame two columns wide has an inner width of 0: fill then ignores the edges and interior,
    // and the title is cut to nothing.
    const int inner = width - 2;

    put_cell(top, left, Cell{frame_.upper_left, frame_attr});
    fill(top, left + 1, inner, frame_.horizontal, frame_attr);
    put_cell(top, right, Cell{frame_.upper_right, frame_attr});
    for (int row = top + 1; row < bottom; ++row) {
        put_cell(row, left, Cell{frame_.vertical, frame_attr});
        if (clear_interior) fill(row, left + 1, inner, ' ', interior_attr);
        put_cell(row, right, Cell{frame_.vertical, frame_attr});
    }
    put_cell(bottom, left, Cell{frame_.lower_left, frame_attr});
    fill(bottom, left + 1, inner, frame_.horizontal, frame_attr);
    put_cell(bottom, right, Cell{frame_.lower_right, frame_attr});

    // The title is centred by the length it keeps after the cut, so that a
    // long title stays between the corners.
    const std::string_view shown = title.substr(0, static_cast<std::size_t>(inner));
    if (!shown.empty()) {
        const int length = static_cast<int>(shown.size());
        // Written after the top edge because it overwrites part of it. For columns 10 to 29 and a
        // title of 5, it starts at 10 + 15 / 2 = 17.
        write_at(top, left + (width - length) / 2, shown, title_attr);
    }
    touch();
}

// --- Windows that open and close ------------------------------------------

bool Screen::make_window(const WindowPlan& plan) {
    // The count stops at 0, so every later call fails too. It goes down only after a success: with
    // 2, two windows are made and the third fails.
    if (windows_before_failure_ == 0) return false;
    try {
        OpenWindow window{plan, std::string(plan.title), {}, false};
        // The plan's title is only a view of the caller's characters, which may be gone when the
        // window is shown; the record's own string replaces it.
        window.plan.title = {};
        if (plan.save_covered)
            window.covered.reserve(static_cast<std::size_t>(plan.rect.width()) *
                                   static_cast<std::size_t>(plan.rect.height()));
        windows_.push_back(std::move(window));
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (windows_before_failure_ > 0) --windows_before_failure_;
    return true;
}

bool Screen::show_window() {
    if (windows_.empty()) return false;
    OpenWindow& window = windows_.back();
    const Rect& r = window.plan.rect;
    // The fit is tested against the screen as it is now, since the mode may have changed after
    // make_window. A failed show leaves the record on the stack, still to be closed.
    const bool fits = r.left >= 1 && r.top >= 1 && r.right <= columns_ && r.bottom <= rows_;
    const bool room = window.plan.frame ? r.right > r.left && r.bottom > r.top
                                        : r.right >= r.left && r.bottom >= r.top;
    if (!fits || !room) return false;
    // Only the first show saves the cells. Saving again would replace the covered picture with the
    // window's own. The insertions fit in the memory make_window reserved.
    if (window.plan.save_covered && !window.shown) {
        window.covered.clear();
        for (int row = r.top; row <= r.bottom; ++row)
            window.covered.insert(window.covered.end(), at(row, r.left), at(row, r.right) + 1);
    }
    window.shown = true;
    if (!window.plan.frame) {
        if (window.plan.clear_interior)
            clear_rect(r.left, r.top, r.right, r.bottom, window.plan.interior_attr);
        return true;
    }
    // frame_window draws with frame_, so the window's characters are put there for the call and
    // the caller's set comes back after it.
    const FrameChars kept = frame_;
    frame_ = window.plan.frame_chars;
    frame_window(r.left, r.top, r.right, r.bottom, window.plan.frame_attr,
                 window.plan.clear_interior, window.plan.interior_attr, window.title,
                 window.plan.title_attr);
    frame_ = kept;
    return true;
}

void Screen::close_window() {
    if (windows_.empty()) return;
    OpenWindow& window = windows_.back();
    const Rect& r = window.plan.rect;
    // A window that was made but never shown changed nothing, so only its record is removed.
    if (window.shown && window.plan.save_covered) {
        // The saved cells lie row after row from the top, r.width() to a row, in the order
        // show_window stored them.
        auto cell = window.covered.begin();
        for (int row = r.top; row <= r.bottom; ++row, cell += r.width())
            std::copy(cell, cell + r.width(), at(row, r.left));
        touch();
    } else if (window.shown) {
        clear_rect(r.left, r.top, r.right, r.bottom, attr_);
    }
    // Comes last, because window and r refer into the record this destroys.
    windows_.pop_back();
}

void Screen::write_centred(int row, std::string_view text, std::uint8_t attr, int centre) {
    // Half the length is rounded down: 5 characters centred on 40 start at 38 and end at 42, while
    // 4 start at 38 and end at 41.
    write_at(row, centre - static_cast<int>(text.size() / 2), text, attr);
}

}  // namespace pc
