// The small word and number operations the door uses on its configuration
// and on the drop files: words split at blanks, code page 437 upper case,
// trimming, and the two ways a text becomes a number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace door {

// The most bytes of a configuration or drop file that are read: far beyond
// any real one, so that a file that never ends (or has no line ends) still
// leaves the start-up in a moment. Past them the file counts as ended.
inline constexpr std::size_t most_file_bytes = 1024 * 1024;

// Skips the blanks at the start of the line, takes the bytes up to the next
// blank (or the end) and removes them and that one blank from the line. Only
// the blank (32) separates words; an all-blank line gives an empty word and
// is left empty.
common::Text next_word(common::Text& line);

// A to Z and the accented small letters of code page 437 in upper case; a
// letter without a capital of its own loses its accent.
common::Text upper_case(std::string_view text);

// The text without the bytes of value 32 or less at either end.
common::Text trim(std::string_view text);

// A part of the caller's name as it came from outside (a drop file, the
// local logon): only the bytes a terminal shows, code page 437's 32 to 126
// and 128 to 255. Control bytes (0 to 31 and 127) are dropped, so that
// nothing a BBS writes into a name can act on the terminal of a later
// caller shown the name in the ranking list or the bulletin. Every reader
// takes each name through it, before proper-casing and before the name is
// cut to its field.
common::Text name_bytes(std::string_view text);

// The value of a number text, or 0 when the text is not a number.
std::int32_t number_or_zero(std::string_view text);

// The strict form: trailing blanks removed, then the value (its low 16 bits)
// into the target; for an invalid text the position where the conversion
// stopped goes there instead and the result is false.
bool parse_number(std::string_view text, std::uint16_t& target);
bool parse_number(std::string_view text, std::int16_t& target);

}  // namespace door
