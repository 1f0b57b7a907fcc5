// The card game round: the deal and the betting loop.
#pragma once

#include <cstdint>

namespace game {

// A uniform r in [0, 1) as a card value 2..14: round(r * 12) + 2, halves
// away from zero.
std::int16_t card_value(double r);
void deal_cards();
[[noreturn]] void play_round();
void check_bankrupt();
void settle_tie();

}  // namespace game
