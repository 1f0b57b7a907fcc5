// The field editor: one field on the screen, its text and cursor, and the
// keys that change them.
#include "pc/field_editor.h"

#include <algorithm>
#include <string>

#include "common/text.h"
#include "pc/console.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"

namespace pc {

namespace {

constexpr std::uint8_t backspace = 8, enter = 13, escape = 27;

// Cuts spaces at both ends only, so "  1 2 " becomes "1 2". The result points into the text passed
// in and must not outlive it.
std::string_view without_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The cursor as the program had it before the field took it.
class CursorKept {
  public:
    CursorKept()
        : row_(screen.cursor_row()),
          column_(screen.cursor_column()),
          visible_(screen.cursor_visible()) {}
    // Runs however the editing ends, an exception included. Only hiding needs a step of its own,
    // since Field::edit has switched the cursor on.
    ~CursorKept() {
        screen.move_cursor(column_, row_);
        if (!visible_) screen.hide_cursor();
    }
    // A copy would put the cursor back a second time when it is destroyed.
    CursorKept(const CursorKept&) = delete;
    CursorKept& operator=(const CursorKept&) = delete;

  private:
    int row_, column_;
    bool visible_;
};

// One editing of a field, from its starting text to Enter or Escape.
class Field {
  public:
    // capacity_ is declared before start_ and text_, so it is ready when the starting text is cut
    // to it. A width of 0 becomes 1 and one of 300 becomes 255.
    Field(const FieldLayout& layout, std::string_view start)
        : layout_(layout),
          capacity_(static_cast<std::size_t>(std::clamp(layout.width, 1, 255))),
          start_(start.substr(0, capacity_)),
          text_(start_) {
        field_column_ = layout.column + static_cast<int>(layout.prompt.size());
        // A field that would run past the right edge is shown in part and scrolls: starting at
        // column 70 of 80, 80 - 70 + 1 = 11 cells are shown, whatever the capacity beyond that.
        shown_ = std::clamp(screen.columns() - field_column_ + 1, 1, static_cast<int>(capacity_));
        cursor_ = text_.size();
    }

    // Edits until Enter (true) or Escape (false, the starting text back).
    bool edit() {
        draw_prompt();
        screen.show_cursor();
        bool first_key = true;
        for (;;) {
            draw_field();
            const Keystroke key = keyboard.read_keystroke();
            if (key.ascii == enter) return true;
            if (key.ascii == escape) {
                text_ = start_;
                cursor_ = text_.size();
                draw_field();
                return false;
            }
            // A character typed as the very first key replaces the starting text. Any other first
            // key, such as an arrow or Backspace, keeps the text for editing, and characters typed
            // later go in at the cursor.
            if (first_key && key.ascii >= 32) {
                text_.clear();
                cursor_ = 0;
            }
            first_key = false;
            act_on(key);
        }
    }

    const common::Text& text() const { return text_; }

    void draw_prompt() const {
        screen.write_at(layout_.row, layout_.column, layout_.prompt, layout_.prompt_attr);
    }

    // The prompt and the field's cells as wide as the two are shown.
    int shown_width() const { return static_cast<int>(layout_.prompt.size()) + shown_; }

  private:
    // The ASCII byte decides first; the scan code counts only when that byte is 0, so a typed
    // character is never taken for an arrow or an editing key.
    void act_on(Keystroke key) {
        if (key.ascii >= 32) return put(static_cast<char>(key.ascii));
        if (key.ascii == backspace) {
            if (cursor_ == 0) return;
            // Backspace is a step to the left followed by a delete there, so the cursor already
            // stands on the byte to remove.
            --cursor_;
            return erase_at_cursor();
        }
        if (key.ascii != 0) return;  // other control bytes do nothing
        switch (key.scan) {
            case scan::left:
                if (cursor_ > 0) --cursor_;
                break;
            case scan::right:
                if (cursor_ < text_.size()) ++cursor_;
                break;
            case scan::home:
                cursor_ = 0;
                break;
            case scan::end:
                cursor_ = text_.size();
                break;
            case scan::del:
                if (cursor_ < text_.size()) erase_at_cursor();
                break;
            case scan::insert:
                inserting_ = !inserting_;
                break;
            default:
                break;
        }
    }

    void put(char byte) {
        // Overwriting does not lengthen the text, so it works in a full field as well. At the end
        // of the text there is nothing to overwrite, and the byte is appended as in insert mode,
        // subject to the capacity.
        if (!inserting_ && cursor_ < text_.size()) {
            text_[cursor_++] = byte;
            return;
        }
        if (text_.size() == capacity_) {
            speaker.beep();
            return;
        }
        std::string text = text_.str();
        // The cursor ends up after the new byte: "ac" with the cursor at 1 and 'b' typed gives
        // "abc" and cursor 2.
        text.insert(cursor_++, 1, byte);
        text_ = text;
    }

    // Needs cursor_ below the text's size, which both callers see to. The cursor stays put and the
    // bytes after it move up.
    void erase_at_cursor() {
        std::string text = text_.str();
        text.erase(cursor_, 1);
        text_ = text;
    }

    // The field's cells from the first byte shown, the cursor on its byte
    // (on the last cell when the field is full and the cursor after it).
    void draw_field() {
        // With capacity 10 and 10 bytes typed the cursor is 10, but the last cell is 9.
        const std::size_t cell = std::min(cursor_, capacity_ - 1);
        const auto shown = static_cast<std::size_t>(shown_);
        // Scrolls no further than needed to bring the cursor's cell into view. With 11 cells shown
        // from 0, cell 15 moves the start to 15 - 11 + 1 = 5, so bytes 5 to 15 are seen.
        if (cell < first_shown_) first_shown_ = cell;
        if (cell >= first_shown_ + shown) first_shown_ = cell - shown + 1;
        for (int i = 0; i < shown_; ++i) {
            const std::size_t at = first_shown_ + static_cast<std::size_t>(i);
            Cell c{' ', layout_.field_attr};
            // Cells past the end of the text are written as blanks, which wipes what a deletion or
            // a cleared text left there.
            if (at < text_.size()) {
                const std::uint8_t byte = text_.byte(at);
                // A control byte shows as its letter in its own attribute: byte 3 becomes 67, 'C'.
                c = byte < 32 ? Cell{static_cast<std::uint8_t>(byte + 64), layout_.control_attr}
                              : Cell{byte, layout_.field_attr};
            }
            screen.put_cell(layout_.row, field_column_ + i, c);
        }
        // move_cursor is given a place relative to the window, while the cells above use the
        // layout's own coordinates: column 20 in a window whose left is 5 becomes 16.
        const Rect window = screen.window();
        screen.move_cursor(field_column_ + static_cast<int>(cell - first_shown_) - window.left + 1,
                           layout_.row - window.top + 1);
    }

    // Held by reference, so the layout must outlive the field.
    const FieldLayout& layout_;
    std::size_t capacity_;
    common::Text start_;
    common::Text text_;
    std::size_t cursor_ = 0;
    // The index in the text of the byte in the leftmost cell; draw_field keeps it between calls,
    // so the view moves only when the cursor leaves it.
    std::size_t first_shown_ = 0;
    int field_column_ = 1;
    int shown_ = 1;
    bool inserting_ = true;
};

// The notice over the prompt until a key comes, or only the bell where
// prompt and field are too narrow for it. The next editing draws the prompt
// again.
void refuse(const Field& field, const FieldLayout& layout) {
    const int width = field.shown_width();
    if (width < static_cast<int>(invalid_number_notice.size())) {
        speaker.beep();
        return;
    }
    std::string notice(invalid_number_notice);
    // Pads only, as narrower widths have returned above, so the notice covers prompt and field
    // completely.
    notice.resize(static_cast<std::size_t>(width), ' ');
    screen.write_at(layout.row, layout.column, notice, layout.prompt_attr);
    // This key merely dismisses the notice and is not passed on to the next editing.
    keyboard.read_keystroke();
}

// Asks again until a number within low and high is entered. Escape returns the caller's start,
// even after refused entries, and start itself is not checked against the range.
NumberEntry<std::int32_t> read_number(const FieldLayout& layout, std::int32_t low,
                                      std::int32_t high, std::int32_t start) {
    CursorKept cursor;
    std::string typed = std::to_string(start);
    for (;;) {
        // Each try is a new Field, so insert mode is back on and the first character typed
        // replaces the refused text, which otherwise stays there to be corrected.
        Field field(layout, typed);
        if (!field.edit()) return {start, true};
        const common::NumberResult number = common::text_to_number(without_blanks(field.text()));
        if (number.ok() && number.value >= low && number.value <= high) return {number.value};
        refuse(field, layout);
        typed = field.text().str();
    }
}

}  // namespace

// Escape gives back the starting text, but also cut to the field's width and trimmed of blanks at
// both ends.
TextEntry edit_text(const FieldLayout& layout, std::string_view start) {
    CursorKept cursor;
    Field field(layout, start);
    const bool accepted = field.edit();
    return {common::Text(without_blanks(field.text())), !accepted};
}

NumberEntry<std::int16_t> read_signed(const FieldLayout& layout, std::int16_t low,
                                      std::int16_t high, std::int16_t start) {
    const auto entry = read_number(layout, low, high, start);
    // The cast loses nothing: the value is either start or lies between low and high, all of them
    // 16-bit.
    return {static_cast<std::int16_t>(entry.value), entry.escaped};
}

// The 32-bit reader holds the full unsigned range, so 65535 passes through it unchanged.
NumberEntry<std::uint16_t> read_unsigned(const FieldLayout& layout, std::uint16_t low,
                                         std::uint16_t high, std::uint16_t start) {
    const auto entry = read_number(layout, low, high, start);
    return {static_cast<std::uint16_t>(entry.value), entry.escaped};
}

// edit() tells keys by their ASCII byte, so a left_button_key (13) accepts the field and a
// right_button_key (27) abandons it.
void mouse_keys_on() {
    console.set_mouse_keys(true);
}

void mouse_keys_off() {
    console.set_mouse_keys(false);
}

}  // namespace pc
