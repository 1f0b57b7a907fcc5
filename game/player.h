// The player file FLIPSTK.DAT and the phases from the ANSI check to the
// statistics screen.
#pragma once

#include <cstdint>
#include <functional>

#include "game/state.h"
#include "pc/files.h"

namespace game {

inline constexpr const char* player_file_name = "FLIPSTK.DAT";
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

// The player file opened for reading and writing and locked for the
// holder's use until it is closed; false when it cannot be opened (nothing
// is created).
bool open_player_file(pc::RecordFile& file);
// Hands each record of the open player file to visit with its number from
// 1, from the first record to the last, reading about 64 KB at a time; stops
// when visit gives false.
using PlayerVisit = std::function<bool(const PlayerRecord& record, std::int64_t number)>;
void read_players(pc::RecordFile& file, const PlayerVisit& visit);

void check_ansi();
void show_welcome();
void login_player();
void show_stats();
void save_player();

}  // namespace game
