// The setup program's field editor fed keystrokes: a text field or a
// number in a range, the prompt, the field's width and place and the
// starting text taken from the input's first bytes, then (ASCII, scan code)
// pairs as the keyboard gives them. An input ends where the editor would
// wait for one more key.
//
// Checked: a text entered is within the field's capacity, without blanks
// at either end; Escape gives the starting text (or number) back; a number
// accepted lies in its range; nothing is written outside the field's row;
// the cursor is back where it was.
#include "pc/field_editor.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

// The editor would wait for a key the input does not have.
struct KeysUsedUp {};

struct Script {
    std::string_view keys;  // (ASCII, scan code) pairs
    std::size_t next = 0;
};

Script script;

void type_next_key() {
    if (pc::keyboard.waiting() > 0) return;
    if (script.next + 2 > script.keys.size()) throw KeysUsedUp{};
    pc::keyboard.type({static_cast<std::uint8_t>(script.keys[script.next]),
                       static_cast<std::uint8_t>(script.keys[script.next + 1])});
    script.next += 2;
}

// The input's bytes in order; 0 once they run out.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    std::uint8_t byte() {
        return at_ < bytes_.size() ? static_cast<std::uint8_t>(bytes_[at_++]) : 0;
    }
    std::string_view text(std::size_t length) {
        length = std::min(length, bytes_.size() - at_);
        const std::string_view part = bytes_.substr(at_, length);
        at_ += length;
        return part;
    }
    std::int16_t number() { return static_cast<std::int16_t>(byte() | byte() << 8); }
    std::string_view rest() { return bytes_.substr(at_); }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

std::string_view without_blanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

void check_text_entry(const pc::TextEntry& entry, std::string_view start, int width) {
    const auto capacity = static_cast<std::size_t>(std::clamp(width, 1, 255));
    if (entry.text.size() > capacity) std::abort();
    if (entry.text.view() != without_blanks(entry.text.view())) std::abort();
    if (entry.escaped && entry.text.view() != without_blanks(start.substr(0, capacity)))
        std::abort();
}

template <typename Number>
void check_number_entry(const pc::NumberEntry<Number>& entry, Number low, Number high,
                        Number start) {
    if (entry.escaped ? entry.value != start : entry.value < low || entry.value > high)
        std::abort();
}

// Every row but the field's is as blank as the reset left it.
void check_other_rows(int field_row) {
    for (int row = 1; row <= pc::screen.rows(); ++row) {
        if (row == field_row) continue;
        for (int column = 1; column <= pc::screen.columns(); ++column)
            if (!(pc::screen.cell(row, column) == pc::Cell{})) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A refused byte beeps, and a beep waits on the clock.
    static pc::TestClock clock;
    pc::use_clock(&clock);
    pc::keyboard.set_feeder(type_next_key);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader input(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::uint8_t kind = input.byte() % 3;
    pc::FieldLayout layout;
    layout.row = 1 + input.byte() % 25;
    layout.column = 1 + input.byte() % 80;
    layout.width = input.byte();  // 0 and widths past the row's end too
    layout.prompt = input.text(input.byte() % 64);
    const std::string_view start = input.text(input.byte());
    const std::int16_t low = input.number(), high = input.number(), first = input.number();
    script = Script{input.rest()};

    pc::screen.reset();
    pc::keyboard.flush();
    const int cursor_row = 1 + static_cast<std::uint16_t>(first) % 25;
    pc::screen.move_cursor(7, cursor_row);
    pc::screen.hide_cursor();
    try {
        if (kind == 0) {
            check_text_entry(pc::edit_text(layout, start), start, layout.width);
        } else if (kind == 1) {
            check_number_entry(pc::read_signed(layout, low, high, first), low, high, first);
        } else {
            const auto ulow = static_cast<std::uint16_t>(low),
                       uhigh = static_cast<std::uint16_t>(high),
                       ufirst = static_cast<std::uint16_t>(first);
            check_number_entry(pc::read_unsigned(layout, ulow, uhigh, ufirst), ulow, uhigh, ufirst);
        }
    } catch (const KeysUsedUp&) {
    }
    if (pc::screen.cursor_row() != cursor_row || pc::screen.cursor_column() != 7 ||
        pc::screen.cursor_visible())
        std::abort();
    check_other_rows(layout.row);
    return 0;
}
