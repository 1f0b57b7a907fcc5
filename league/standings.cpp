/*
 * Merges the members' standings into one kept packet and turns that into the league's table and
 * its bulletin. keep_standings and forget_board change the kept packet; league_table copies it and
 * cuts the players to the richest, and league_bulletin renders such a table as text with ANSI
 * codes. A player's board is an index into the same packet's boards, so a change to the boards
 * must carry the players along. league_bulletin does not sort: it numbers the players in the order
 * given.
 */
#include "league/standings.h"

#include <algorithm>
#include <numeric>

#include "game/player.h"
#include "game/prompts.h"
#include "game/rankings.h"

namespace league {

namespace {

constexpr std::size_t name_column = 33;
constexpr std::size_t board_column = 18;

// At least one blank ends the column: at width 18 a 40-byte name is cut to 17 bytes and a blank.
// The width must be at least 1.
std::string padded(std::string text, std::size_t width) {
    if (text.size() >= width) text.resize(width - 1);
    text.resize(width, ' ');
    return text;
}

// 202403 gives index 2 and "March 2024". The last two digits must be 01 to 12, as they index the
// array unchecked.
std::string month_name(std::int32_t month) {
    static constexpr const char* names[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
    return std::string(names[(month % 100) - 1]) + " " + std::to_string(month / 100);
}

std::string table_line(int place, const PlayerLine& player, const Packet& table) {
    std::string line = "  " + padded(std::to_string(place), 10);
    line += padded(player.name, name_column);
    line += padded(table.boards[player.board].name, board_column);
    line += "$";
    line += game::money_text(player.money).view();
    return line;
}

std::string board_line(const BoardLine& board) {
    return "  " + padded(board.name, 41) + padded(address_text(board.address), 16) +
           "standings of " + std::string(game::date_of_day_number(board.day).view());
}

}  // namespace

std::vector<PlayerLine> richest(const std::vector<PlayerLine>& players, std::size_t most) {
    std::vector<std::size_t> order(players.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto above = [&](std::size_t a, std::size_t b) {
        if (players[a].money != players[b].money) return players[a].money > players[b].money;
        return a < b;
    };
    const std::size_t kept = std::min(most, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                      above);
    std::vector<PlayerLine> top;
    top.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) top.push_back(players[order[i]]);
    return top;
}

void keep_standings(Packet& kept, const BoardLine& board, const std::vector<PlayerLine>& players) {
    std::size_t index = 0;
    while (index < kept.boards.size() && !(kept.boards[index].address == board.address)) ++index;
    if (index == kept.boards.size()) kept.boards.push_back(board);
    kept.boards[index] = board;
    // The old players go before the new ones come, since both carry the same index.
    std::erase_if(kept.players, [&](const PlayerLine& p) { return p.board == index; });
    // A table's worth from each board is enough: a board's 101st player has 100 of its own ahead
    // of him and cannot reach the table.
    for (PlayerLine player : richest(players, table_size)) {
        player.board = index;
        kept.players.push_back(player);
    }
}

void forget_board(Packet& kept, const Address& address) {
    for (std::size_t index = 0; index < kept.boards.size(); ++index) {
        if (!(kept.boards[index].address == address)) continue;
        kept.boards.erase(kept.boards.begin() + static_cast<std::ptrdiff_t>(index));
        std::erase_if(kept.players, [&](const PlayerLine& p) { return p.board == index; });
        // Boards behind the erased one move up a place: after index 1 of three goes, players of
        // board 2 must point to 1.
        for (PlayerLine& p : kept.players)
            if (p.board > index) --p.board;
        return;
    }
}

Packet league_table(const Packet& kept) {
    Packet table = kept;
    table.players = richest(kept.players, table_size);
    return table;
}

std::string league_bulletin(const Packet& table) {
    const std::string title = " Flipstakes v3.00 - " + month_name(table.month) +
                              " standings of the league " + table.league;
    std::string bytes = "\x1b[40m\x1b[2J";
    for (const std::string& row :
         game::bulletin_header(title,
                               "Ranking   Player's Name                    BBS"
                               "               Total Winnings")) {
        bytes += row;
    }
    bytes += "\r\n";
    int place = 0;
    for (const PlayerLine& player : table.players) {
        // A player with exactly 0 is left out and uses up no place; a negative amount is listed.
        if (player.money != 0) bytes += table_line(++place, player, table) + "\r\n";
    }
    bytes += "\r\n  The boards of the league:\r\n";
    for (const BoardLine& board : table.boards) bytes += board_line(board) + "\r\n";
    return bytes;
}

}  // namespace league
