// The local ANSI interpreter: renders the escape sequences sent to an ANSI
// caller on the sysop's screen, inside the current text window.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace serial {

// The parser's states, the values ansi_state takes.
enum AnsiParserState : std::uint8_t {
    ansi_text = 0,             // normal text
    ansi_escape = 1,           // ESC seen
    ansi_bracket = 2,          // ESC [ seen, nothing after it yet
    ansi_want_parameter = 3,   // after ';' or after a private marker
    ansi_after_parameter = 4,  // after a quoted string, or after a number's ';'
    ansi_quoted = 5,           // inside a quoted string
    ansi_number = 6,           // inside a number
};

struct AnsiState {
    std::uint8_t ansi_state = 0;
    std::uint16_t ansi_params[10] = {};
    std::uint16_t ansi_param_index = 1;
    std::uint8_t ansi_quote = 0;
    common::Text ansi_string;
    bool ansi_reverse = false;
    std::uint16_t saved_column = 0;  // 0: nothing saved yet
    std::uint16_t saved_row = 0;
    // Digits shown as text appear as '#'; the digits of a sequence still
    // count as its numbers.
    bool hide_digits = false;
};

extern AnsiState ansi;

void ansi_put_char(std::uint8_t byte);
void ansi_write(std::string_view text);  // every byte in order
void reset_ansi();                       // back to the start (for tests)

}  // namespace serial
