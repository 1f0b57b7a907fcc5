// Small prompts and text conversions the game's phases share.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace game {

void clear_to_eol();
void clear_rows_from(std::uint8_t n);
void press_any_key();
void blank_line();
void insert_commas(common::Text& digits);
common::Text spaces(std::uint8_t n);
common::Text money_text(double x);
common::Text int_to_text(std::int32_t n);
std::int16_t text_to_int(std::string_view text);
std::int32_t text_to_long(std::string_view text);
// The platform's pause, in milliseconds.
void pause(int ms);

}  // namespace game
