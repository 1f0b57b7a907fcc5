// The small prompts and text conversions the game's phases share. Output
// goes through the door's operations and input through its key reader.
#include "game/prompts.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/text.h"
#include "door/input.h"
#include "door/output.h"
#include "pc/clock.h"

namespace game {

namespace {

constexpr std::uint8_t last_message_row = 23;

// One piece of a prompt in its own colour.
void coloured(int colour, std::string_view text) {
    door::set_foreground(colour);
    door::write_text(text);
}

}  // namespace

void clear_to_eol() {
    door::write_text("\x1b[K");
}

// Rows 24 and 25 are never touched: the status line lives below.
void clear_rows_from(std::uint8_t n) {
    for (int row = n; row <= last_message_row; ++row) {
        door::move_cursor(1, row);
        door::write_line("\x1b[K");
    }
}

// The prompt stays on the screen in white; whatever follows covers it.
void press_any_key() {
    coloured(12, "Press ");
    coloured(15, "[");
    coloured(12, "Any Key");
    coloured(15, "]");
    coloured(12, " To Continue");
    coloured(15, ":");
    door::read_key();
}

void blank_line() {
    door::write_line("");
}

// A comma in front of every third digit from the right, never in front of
// the first: 1000 -> 1,000, 1234567 -> 1,234,567.
void insert_commas(common::Text& digits) {
    for (int n = static_cast<int>(digits.size()) - 2; n > 1; n -= 3) {
        std::string_view all = digits.view();
        common::Text with_comma(all.substr(0, n - 1));
        with_comma += ",";
        with_comma += all.substr(n - 1);
        digits = with_comma;
    }
}

common::Text spaces(std::uint8_t n) {
    common::Text blanks;
    for (int i = 0; i < n; ++i) blanks.push_back(' ');
    return blanks;
}

// Rounded to a whole number with halves away from zero. The commas go
// between the digits only, so a negative amount reads -1,000 and not -,1000.
common::Text money_text(double x) {
    double whole = std::round(x);
    if (whole == 0 || std::isnan(whole)) return "0";
    char digits[400];
    std::snprintf(digits, sizeof digits, "%.0f", std::fabs(whole));
    common::Text text(digits);
    insert_commas(text);
    if (whole < 0) return "-" + text;
    return text;
}

common::Text int_to_text(std::int32_t n) {
    return common::Text(std::to_string(n));
}

// The low 16 bits of the 32-bit conversion, read as signed.
std::int16_t text_to_int(std::string_view text) {
    auto low = static_cast<std::uint16_t>(text_to_long(text) & 0xFFFF);
    return static_cast<std::int16_t>(low);
}

std::int32_t text_to_long(std::string_view text) {
    common::NumberResult result = common::text_to_number(text);
    return result.ok() ? result.value : 0;
}

void pause(int ms) {
    pc::delay(ms);
}

}  // namespace game
