// The card game round: the deal and the betting loop.
#pragma once

namespace game {

void deal_cards();
[[noreturn]] void play_round();
void check_bankrupt();
void settle_tie();

}  // namespace game
