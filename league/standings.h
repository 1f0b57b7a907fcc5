// The league's standings: each member's richest players kept at the hub,
// the table of the richest of them all, and the bulletin LEAGUE.ANS that
// shows it in the style of SCORES.ANS.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "league/packet.h"

namespace league {

// The most players of the league's table, as the rankings of one BBS.
inline constexpr std::size_t table_size = 100;

// The richest players of a list, at most `most` of them, richest first;
// of equal money the earlier in the list first.
std::vector<PlayerLine> richest(const std::vector<PlayerLine>& players, std::size_t most);

// Puts a member's new standings into the kept ones (a league packet's
// boards and players): its board line replaced, its players by the
// richest `table_size` of the new ones.
void keep_standings(Packet& kept, const BoardLine& board, const std::vector<PlayerLine>& players);

// Removes a board and its players from the kept standings.
void forget_board(Packet& kept, const Address& address);

// The league's table from the kept standings: every board, and the
// richest players of them all.
Packet league_table(const Packet& kept);

// The bulletin of a league's table (a league packet), for the month it
// names.
std::string league_bulletin(const Packet& table);

}  // namespace league
