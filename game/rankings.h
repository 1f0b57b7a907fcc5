// The monthly competition: MONTH.DAT, the ranking list and SCORES.ANS.
#pragma once

#include <cstdint>

namespace game {

void check_month();
void rank_players();
void sort_rank_table(std::int16_t count);

}  // namespace game
