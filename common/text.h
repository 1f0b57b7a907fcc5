// Text helpers shared by the door and the setup program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/fixed_string.h"

namespace common {

// Lower-cases A-Z, then upper-cases the first a-z after the start of the
// text or after a blank: "o'NEIL" -> "O'neil", "1st" -> "1St".
Text proper_case(std::string_view text);
// proper_case(text) == proper, without making the text: it stops at the
// first byte that differs, for searches through many names.
bool proper_case_equals(std::string_view text, std::string_view proper);

// The last two decimal digits of a value, with a leading zero below ten:
// 7 -> "07", 1991 -> "91", as dates and times show them.
std::string two_digits(int value);

struct NumberResult {
    std::int32_t value = 0;
    // 0 on success; otherwise the 1-based position of the character where
    // conversion stopped (leading blanks counted; an empty text gives 1).
    int error_position = 0;
    bool ok() const { return error_position == 0; }
};

// Optional blanks, an optional sign, then decimal digits or "$" and hex
// digits, running to the end of the text; magnitudes above 2147483647 fail.
NumberResult text_to_number(std::string_view text);

}  // namespace common
