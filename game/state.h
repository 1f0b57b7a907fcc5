// The game's single records: the caller's player record, the round, the
// card faces and the ranking table. One instance of each lives for the run.
#pragma once

#include <cstdint>

#include "common/fixed_string.h"

namespace game {

using PlayerName = common::FixedString<32>;

// One record of FLIPSTK.DAT (45 bytes on disk; see player.h).
struct PlayerRecord {
    PlayerName name;
    std::int16_t plays_left = 0;
    double money = 0;
    std::int32_t last_time_in = 0;  // day_number of the last login
};

struct RoundState {
    std::int16_t cards[10] = {};        // 1..9
    std::int16_t spares[4] = {};        // 1..3: bottom, middle, top row
    std::uint16_t change_used[4] = {};  // 1..3
    std::int16_t position = 1;
    std::int16_t current_card = 0;
    std::int16_t next_card = 0;
    double bet = 0;
    double stake = 0;
    common::Text input;
    std::uint8_t guess_key = 0;
};

struct RankEntry {
    PlayerName name;
    double money = 0;
};

struct RankTable {
    RankEntry slots[101];  // 1..100
    std::int16_t count = 0;
};

// Five lines of a card's face, for each value 2..14.
struct CardFaces {
    common::Text lines[15][5];
};

struct GameState {
    PlayerRecord current_player;
    std::int64_t record_number = 0;  // from 1; 0 before the login
    RoundState round;
    CardFaces card_faces;
    common::Text face_buffer[5];
    RankTable rank_table;
};

extern GameState game;

// Puts every record back to its start (for tests).
void reset_game();

}  // namespace game
