// The player file FLIPSTK.DAT and the phases from the ANSI check to the
// statistics screen.
#pragma once

#include <cstdint>

#include "game/state.h"

namespace game {

inline constexpr std::size_t player_record_size = 45;

// The 6-byte real of the player file: exponent biased by 129, 39-bit
// fraction least significant byte first, sign in the top bit of byte 5.
void real6_encode(double value, std::uint8_t out[6]);
double real6_decode(const std::uint8_t in[6]);

void encode_player(const PlayerRecord& record, std::uint8_t out[player_record_size]);
PlayerRecord decode_player(const std::uint8_t in[player_record_size]);

// Days since 1 January 1600 (that day 0).
std::int32_t day_number(int year, int month, int day);
std::int32_t today();
// "mm/dd/yy" of a day_number.
common::Text date_of_day_number(std::int32_t day);

void check_ansi();
void show_welcome();
void login_player();
void show_stats();
void save_player();

}  // namespace game
