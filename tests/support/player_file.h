// Records of the player file FLIPSTK.DAT laid out by hand, to be put in a
// test's folder or held against what the game wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace testpc {

// One record as the file lays it out: the name's length and 32 name bytes
// (zeros after the used length), plays (16 bits), the money as its six
// bytes, the day (32 bits), little-endian.
std::string player_record(std::string_view name, std::int16_t plays, std::string_view money6,
                          std::int32_t day);

// A money as the file's six-byte real: the exponent biased by 129 (0 for
// the value 0), then 39 bits of fraction, least significant byte first,
// and the sign in the top bit of the last byte.
std::string real6(double value);

// Days since 1 January 1600 (day 0) in the Gregorian calendar.
std::int32_t day_number(int year, int month, int day);

}  // namespace testpc
