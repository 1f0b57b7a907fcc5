// The setup program's field editor: a prompt and an entry field straight in
// video memory, edited from the keyboard, for a text or a whole number in a
// range. Escape gives the starting value back and says so.
//
// Editing keys: printable keys insert (or, after Ins, overwrite) at the
// cursor; Left, Right, Home and End move it; Backspace removes the byte
// before it and Del the one under it; Enter accepts and Escape gives up.
// Editing starts with the cursor after the last byte, and a printable first
// key replaces the starting text instead of adding to it. A byte that does
// not fit the field is refused with a beep.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace pc {

// Where a field stands and how it looks: the prompt at (row, column), in
// screen coordinates, and the field right after it, `width` bytes long at
// the most (cut to what the row has room for, the text scrolling inside
// it). Control bytes in the text show as their letters in control_attr.
struct FieldLayout {
    std::string_view prompt;
    int row = 1;
    int column = 1;
    int width = 1;
    std::uint8_t prompt_attr = 0x0F;
    std::uint8_t field_attr = 0x0B;
    std::uint8_t control_attr = 0x0F;
};

struct TextEntry {
    common::Text text;  // leading and trailing blanks removed
    bool escaped = false;
};

template <typename Number>
struct NumberEntry {
    Number value = 0;
    bool escaped = false;
};

// Edits a text, starting from `start`. The cursor is shown while editing
// and goes back where it was, shown or hidden as it was, at the end.
TextEntry edit_text(const FieldLayout& layout, std::string_view start);

// Reads a whole number from low to high, starting from `start` shown in
// decimal. What is not such a number (empty, not a number, out of range)
// is refused and the field edited again from what was typed: the notice
// below is shown over the prompt until a key is pressed, or, where prompt
// and field together are narrower than the notice, the bell sounds.
// Escape gives the starting value back.
inline constexpr std::string_view invalid_number_notice = "Invalid number! Press any key...";
NumberEntry<std::int16_t> read_signed(const FieldLayout& layout, std::int16_t low,
                                      std::int16_t high, std::int16_t start);
NumberEntry<std::uint16_t> read_unsigned(const FieldLayout& layout, std::uint16_t low,
                                         std::uint16_t high, std::uint16_t start);

// The mouse's buttons as keys while a field is edited: the left button is
// Enter and the right one Escape. Switching on asks the sysop's terminal
// to report its mouse; switching off stops that, and so does every end of
// the program. Without a terminal that reports a mouse both do nothing.
void mouse_keys_on();
void mouse_keys_off();

}  // namespace pc
