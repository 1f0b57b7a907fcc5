// The league's table: each member's richest kept, the richest of all, and
// LEAGUE.ANS as a caller's ANSI terminal shows it.
#include "league/standings.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/terminal.h"

namespace {

using league::BoardLine;
using league::Packet;
using league::PlayerLine;

// Follows standings from single members to the finished bulletin. keep_standings merges a member's
// board and players into a kept Packet, league_table draws the richest 100 from it, and
// league_bulletin turns a table into bytes that a test terminal displays. A player's board is an
// index into the packet's boards, so the two lists have to stay in step. players() makes a list
// whose money rises with the number in the name, so a name alone tells how rich its player is.
std::vector<PlayerLine> players(const std::string& prefix, int count, double step) {
    std::vector<PlayerLine> list;
    for (int i = 1; i <= count; ++i) list.push_back({0, i * step, prefix + std::to_string(i)});
    return list;
}

TEST(LeagueStandings, RichestKeepsTheOrderOfEqualMoneys) {
    // With a limit of 4, the two nines come first and then the two fives, each pair in its order
    // in the list; D with 1 and F with 0 drop out. A limit above the list's size keeps everyone, F
    // included.
    const std::vector<PlayerLine> list = {{0, 5, "A"}, {0, 9, "B"}, {0, 5, "C"},
                                          {0, 1, "D"}, {0, 9, "E"}, {0, 0, "F"}};
    std::vector<std::string> names;
    for (const PlayerLine& p : league::richest(list, 4)) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"B", "E", "A", "C"}));
    EXPECT_EQ(league::richest(list, 100).size(), list.size());
    EXPECT_TRUE(league::richest({}, 100).empty());
}

// A member's new standings replace its old ones, and only its richest 100
// are kept, which is all the league's table can ever show of it.
TEST(LeagueStandings, NewStandingsReplaceAMembersOld) {
    Packet kept;
    const BoardLine one{{2, 1, 1, 0}, 202612, 100, "One"};
    const BoardLine two{{2, 1, 2, 0}, 202612, 100, "Two"};
    // Old3 has 3000, more than anyone added later, so an old line left behind would show at the
    // top of the table.
    league::keep_standings(kept, one, players("Old", 3, 1000));
    // The moneys run from 10 to 1500. The richest 100 are Two150 down to Two51, which has 510.
    league::keep_standings(kept, two, players("Two", 150, 10));
    BoardLine newer = one;
    newer.day = 101;
    league::keep_standings(kept, newer, players("New", 2, 1));
    ASSERT_EQ(kept.boards.size(), 2u);
    // The newer standings take over the board's existing place, so index 0 still means the same
    // member.
    EXPECT_EQ(kept.boards[0].day, 101);
    std::size_t of_one = 0, of_two = 0;
    for (const PlayerLine& p : kept.players) {
        EXPECT_EQ(p.name.rfind(p.board == 0 ? "New" : "Two", 0), 0u) << p.name;
        (p.board == 0 ? of_one : of_two)++;
    }
    EXPECT_EQ(of_one, 2u);
    EXPECT_EQ(of_two, 100u);

    const Packet table = league::league_table(kept);
    // 102 players are kept, and New1 and New2 with 1 and 2 fall below Two51, the hundredth.
    ASSERT_EQ(table.players.size(), 100u);
    EXPECT_EQ(table.players.front().name, "Two150");
    EXPECT_EQ(table.players.back().name, "Two51");
}

TEST(LeagueStandings, TheBulletinShowsPlayersTheirBoardsAndWhenEachBoardSent) {
    Packet table;
    table.league = "Test League";
    table.month = 202612;
    table.boards = {{{2, 5020, 1, 0}, 202612, 155952, "The Hub"},
                    {{2, 5020, 2, 0}, 202611, 155930, "A Member With A Long Name"}};
    table.players = {{1, 1500, "Rich Member"}, {0, 700, "Hub Player"}, {1, 0, "Broke Guy"}};
    const std::string bytes = league::league_bulletin(table);

    // The bulletin's bytes are CP437, which the terminal turns into the Unicode characters
    // compared below.
    testpc::Terminal terminal(25, 80, testpc::Terminal::Encoding::cp437);
    terminal.feed(bytes);
    EXPECT_EQ(
        terminal.row(1), "\u2552" + [] {
            std::string s;
            for (int i = 0; i < 76; ++i) s += "\u2550";
            return s;
        }() + "\u2555");
    EXPECT_NE(terminal.row(2).find("December 2026 standings of the league Test League"),
              std::string::npos)
        << terminal.row(2);
    EXPECT_NE(terminal.row(4).find("Ranking   Player's Name"), std::string::npos);
    // Place, name, board and money in their columns; no place for no money.
    EXPECT_EQ(terminal.row(7),
              "  1         Rich Member                      A Member With A L $1,500");
    EXPECT_EQ(terminal.row(8),
              "  2         Hub Player                       The Hub           $700");
    EXPECT_FALSE(terminal.shows("Broke Guy"));
    // Day 155952 shows as 12/25/26, and day 155930, 22 days earlier, as 12/03/26. The second
    // board's month field says 202611, so its date comes from the day and not from the month.
    EXPECT_TRUE(
        terminal.shows("The Hub                                  2:5020/1        "
                       "standings of 12/25/26"));
    EXPECT_TRUE(
        terminal.shows("A Member With A Long Name                2:5020/2        "
                       "standings of 12/03/26"));
}

}  // namespace
