// The per-node configuration file and the small text operations the door
// uses on it and on the drop files.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace door {

void read_config(std::string_view file_name);
common::Text next_word(common::Text& line);
common::Text upper_case(std::string_view text);
bool parse_number(std::string_view text, std::uint16_t& target);
bool parse_number(std::string_view text, std::int16_t& target);
bool file_exists(std::string_view path);

}  // namespace door
