// The console's picture of the screen: which cells to draw again, what part
// of the screen a small terminal shows, where the cursor goes.
#include "pc/console_picture.h"

#include <algorithm>
#include <cstdlib>

#include "pc/cp437.h"

namespace pc {

namespace {

// The first of `shown` rows (or columns) out of `total` to show so that
// `at` is among them: from the first, unless `at` lies beyond; then `at` is
// the last shown. What the program wrote before the cursor stays in view.
int first_shown(int at, int shown, int total) {
    // The inner max keeps clamp's upper bound from falling below 0 when everything fits. With 24
    // of 50 rows shown, at = 30 gives 30 - 24 + 1 = 7, so rows 7 to 30 are in view; at = 10 gives
    // -13, raised to 0.
    return std::clamp(at - shown + 1, 0, std::max(total - shown, 0));
}

}  // namespace

// Only notes the size and asks for a whole redraw; view_ keeps describing the old size until the
// next draw runs choose_view.
bool ConsolePicture::set_terminal_size(int lines, int columns) {
    if (lines == term_lines_ && columns == term_columns_) return false;
    term_lines_ = lines;
    term_columns_ = columns;
    full_redraw_ = true;
    return true;
}

// Which part of the screen the terminal shows now; a change of the part
// redraws the whole terminal.
void ConsolePicture::choose_view() {
    ConsoleView view;
    view.clipped = screen.rows() > term_lines_ || screen.columns() > term_columns_;
    // Clipping in either direction costs a row for the notice: an 80x25 screen on an 80x24
    // terminal shows 23 rows. A terminal of one row keeps it for the screen.
    const int notice_rows = view.clipped && term_lines_ >= 2 ? 1 : 0;
    view.rows = std::min(screen.rows(), term_lines_ - notice_rows);
    view.columns = std::min(screen.columns(), term_columns_);
    view.top = first_shown(screen.screen_cursor_row() - 1, view.rows, screen.rows());
    view.left = first_shown(screen.screen_cursor_column() - 1, view.columns, screen.columns());
    // The flag is only raised here, never lowered, because a resize or a mode change may already
    // have set it.
    if (!(view == view_)) full_redraw_ = true;
    view_ = view;
}

std::string ConsolePicture::notice() const {
    const ConsoleView& v = view_;
    if (!v.clipped || term_lines_ < 2) return {};
    std::string notice =
        "Screen " + std::to_string(screen.columns()) + "x" + std::to_string(screen.rows()) +
        " on a " + std::to_string(term_columns_) + "x" + std::to_string(term_lines_) +
        " terminal: rows " + std::to_string(v.top + 1) + "-" + std::to_string(v.top + v.rows) +
        ", columns " + std::to_string(v.left + 1) + "-" + std::to_string(v.left + v.columns);
    // The resize also cuts a notice longer than the terminal is wide, so it stays on one row.
    notice.resize(static_cast<std::size_t>(term_columns_), ' ');
    return notice;
}

bool ConsolePicture::draw(CellPainter& painter) {
    const bool mono = !screen.colour_mode();
    if (screen.text_mode() != shown_mode_ || screen.rows() != shown_rows_ ||
        screen.columns() != shown_columns_ || screen.blink() != shown_blink_) {
        // shown_mode_ still holds the mode of the last picture, as it is updated only at the end
        // of a draw. Before the first draw it is -1, which counts as colour.
        if (mono != (shown_mode_ == 0 || shown_mode_ == 2)) painter.palette_changed();
        full_redraw_ = true;
    }
    // Must come before the version test, since a shifted view needs drawing even when the version
    // is the same, and before clear_all, whose painter may ask for the notice made from view_.
    choose_view();
    if (!full_redraw_ && screen.version() == shown_version_) return false;
    if (full_redraw_) painter.clear_all(*this);
    const ConsoleView& v = view_;
    for (int row = 1; row <= v.rows; ++row) {
        // shown_ is indexed by terminal row and column, not by the screen's, which is why a
        // shifted view cannot be compared with it and is redrawn whole.
        Cell* line = &shown_[(row - 1) * Screen::max_columns];
        int run = 0;  // the first column of the changed cells not yet drawn; 0: none
        // One column past the edge counts as unchanged, so a run reaching the edge is painted too:
        // with 80 columns and changes in 79 and 80, column 81 triggers a paint of 2 cells from 79.
        for (int column = 1; column <= v.columns + 1; ++column) {
            bool changed = false;
            if (column <= v.columns) {
                Cell cell = screen.cell(v.top + row, v.left + column);
                changed = full_redraw_ || !(cell == line[column - 1]);
                // Stored before painting, because paint is handed its cells from this line.
                line[column - 1] = cell;
            }
            if (changed && run == 0) run = column;
            if (!changed && run != 0) {
                painter.paint(row, run, &line[run - 1], column - run, screen.blink(), mono);
                run = 0;
            }
        }
    }
    full_redraw_ = false;
    shown_version_ = screen.version();
    shown_mode_ = screen.text_mode();
    shown_rows_ = screen.rows();
    shown_columns_ = screen.columns();
    shown_blink_ = screen.blink();
    return true;
}

// Works from the view_ the last draw chose, so it belongs after draw; otherwise the place is
// reckoned against an outdated corner.
CursorPlace ConsolePicture::place_cursor() {
    const ConsoleView& v = view_;
    CursorPlace place;
    place.row = screen.screen_cursor_row() - 1 - v.top;
    place.column = screen.screen_cursor_column() - 1 - v.left;
    place.inside =
        place.row >= 0 && place.column >= 0 && place.row < v.rows && place.column < v.columns;
    place.visible = screen.cursor_visible() && place.inside;
    const int visible = place.visible ? 1 : 0;
    // After forget_cursor the stored value is -1, which equals neither 0 nor 1, so a change is
    // reported even when the cursor has not moved.
    if (visible != cursor_shown_) {
        cursor_shown_ = visible;
        place.visibility_changed = place.changed = true;
    }
    // A cursor outside the view leaves the remembered place alone; coming back to that same place
    // reports only the change of visibility.
    if (place.inside && (place.row != cursor_row_ || place.column != cursor_column_)) {
        cursor_row_ = place.row;
        cursor_column_ = place.column;
        place.changed = true;
    }
    return place;
}

char32_t shown_glyph(std::uint8_t byte) {
    char32_t ch = cp437_to_unicode(byte);
    return ch < 0x20 ? U' ' : ch;
}

std::u32string last_picture() {
    std::u32string out;
    for (int row = 1; row <= screen.screen_cursor_row(); ++row) {
        std::string_view text = screen.row_text(row);
        // The length 2 is given because a plain literal would end at its NUL. NUL cells are thus
        // cut like spaces, and a row holding nothing else becomes an empty line.
        std::size_t end = text.find_last_not_of(std::string_view("\0 ", 2));
        text = end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
        for (char byte : text) out += shown_glyph(static_cast<std::uint8_t>(byte));
        out += U'\n';
    }
    return out;
}

int luma_of_colour(int colour) {
    static constexpr int luma[16] = {0,  19,  100, 119, 51,  70,  101, 170,
                                     85, 104, 185, 200, 135, 154, 236, 255};
    // The mask keeps the index within the table: colour 17 reads entry 1, which is 19.
    return luma[colour & 15];
}

// Compares distances to the four levels: 100 is 15 away from 85 and 70 away from 170, so it gives
// 1, while 135 is nearer to 170 and gives 2.
int grey_level(int luma) {
    static constexpr int levels[4] = {0, 85, 170, 255};
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (std::abs(luma - levels[i]) < std::abs(luma - levels[best])) best = i;
    return best;
}

}  // namespace pc
