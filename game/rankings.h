// The monthly competition: MONTH.DAT, the ranking list and SCORES.ANS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game {

void check_month();
void rank_players();
void sort_rank_table(std::int16_t count);

// The frame at the top of a standings bulletin, as SCORES.ANS has it: the
// title in its box and the columns' heads below, one piece a row.
std::vector<std::string> bulletin_header(std::string_view title, std::string_view columns);

}  // namespace game
