// The monthly competition: the roll-over at a new month, the ranking list
// on the screen with the door's page pause, and the bulletin SCORES.ANS.
// (Its files meeting a crashed writer and a full disk are in
// rankings_file_test.cpp.)
#include "game/rankings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/state.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "tests/game/rankings_fixture.h"
#include "tests/support/bulletin.h"
#include "tests/support/door_setup.h"
#include "tests/support/screen_cues.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

using namespace rankingstest;
using testpc::header_around;
using testpc::list_line;
using testpc::title_in;

class Rankings : public RankingsCall {};

TEST_F(Rankings, EqualMoneysListTheLaterRecordFirstAndBrokePlayersAreLeftOut) {
    pc.put_file("FLIPSTK.DAT",
                record("Ann Alder", 300) + record("Bob Broke", 0) + record("carol CHAN", 300));
    pc.type(" ");
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_EQ(pc.keys_left(), 0u);

    const std::vector<std::string> lines = {list_line(1, "Carol Chan", "300"),
                                            list_line(2, "Ann Alder", "300")};
    std::string scores = pc.read_file("SCORES.ANS");
    EXPECT_EQ(scores, bulletin(scores, lines));
    std::string title = title_in(scores);
    EXPECT_EQ(title.rfind(" Flipstakes", 0), 0u) << title;
    EXPECT_NE(title.find("3.00"), std::string::npos) << title;

    EXPECT_EQ(TestPc::row(1), "\xD5" + std::string(76, '\xCD') + "\xB8");
    EXPECT_EQ(TestPc::row(2), "\xB3" + title + "\xB3");
    EXPECT_EQ(TestPc::row(3), "\xB3" + std::string(76, ' ') + "\xB3");
    EXPECT_EQ(
        TestPc::row(4),
        "\xB3 Ranking   Player's Name                    Total Winnings                  \xB3");
    EXPECT_EQ(TestPc::row(5), "\xD4" + std::string(76, '\xCD') + "\xBE");
    EXPECT_EQ(TestPc::row(6), "");
    EXPECT_EQ(TestPc::row(7), lines[0]);
    EXPECT_EQ(TestPc::row(8), lines[1]);
    EXPECT_EQ(TestPc::row(9), "");
    EXPECT_EQ(TestPc::row(10), "Press [Any Key] To Continue:");
    // Row 3 is white on blue all along, the two blanks written in black
    // included; the heading in yellow; the list in white on black.
    for (int column = 1; column <= 78; ++column)
        EXPECT_EQ(pc::screen.cell(3, column).attr, 0x1F) << column;
    EXPECT_EQ(pc::screen.cell(4, 3).attr, 0x1E);
    EXPECT_EQ(pc::screen.cell(7, 3).attr, 0x0F);
    EXPECT_EQ(pc::screen.cell(7, 46).ch, '$');
}

TEST_F(Rankings, MoneyIsListedRoundedWithThousandsSeparators) {
    // 1,234,567.5 and 999.5 as the file holds them; 0.4 is not exactly 0,
    // so it is listed, as $0.
    const std::string money_1234567_5("\x95\x00\x00\x3C\xB4\x16", 6);
    const std::string money_999_5("\x8A\x00\x00\x00\xE0\x79", 6);
    const std::string money_0_4("\x7F\xCD\xCC\xCC\xCC\x4C", 6);
    pc.put_file("FLIPSTK.DAT", record("Rich Player", money_1234567_5) +
                                   record("Mid Player", money_999_5) +
                                   record("Poor Player", money_0_4));
    pc.type(" ");
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_EQ(TestPc::row(7), list_line(1, "Rich Player", "1,234,568"));
    EXPECT_EQ(TestPc::row(8), list_line(2, "Mid Player", "1,000"));
    EXPECT_EQ(TestPc::row(9), list_line(3, "Poor Player", "0"));
}

// The caller's record is written first, so the list shows this game's end.
TEST_F(Rankings, TheCallerIsSavedBeforeTheRanking) {
    pc.put_file("FLIPSTK.DAT", record("Mary Jones", 100) + record("Bob Smith", 200));
    game::game.current_player.name = "Mary Jones";
    game::game.current_player.money = 500;
    game::game.current_player.plays_left = 1;
    game::game.current_player.last_time_in = 142841;
    game::game.record_number = 1;
    pc.type(" ");
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_EQ(pc.read_file("FLIPSTK.DAT"), record("Mary Jones", 500) + record("Bob Smith", 200));
    EXPECT_EQ(TestPc::row(7), list_line(1, "Mary Jones", "500"));
    EXPECT_EQ(TestPc::row(8), list_line(2, "Bob Smith", "200"));
}

// Thirty players: the door pauses once the 23rd line is on the screen; the
// bulletin holds all thirty.
TEST_F(Rankings, TheScreenPausesAfter23LinesWhileTheBulletinHoldsAll) {
    std::string players;
    std::vector<std::string> lines;
    for (int i = 1; i <= 30; ++i) players += record("Player " + std::to_string(i), 1000 + i);
    for (int i = 30; i >= 1; --i)
        lines.push_back(list_line(31 - i, "Player " + std::to_string(i),
                                  "1,0" + std::string(i < 10 ? "0" : "") + std::to_string(i)));
    pc.put_file("FLIPSTK.DAT", players);
    std::string above_prompt;
    type_when_shown("<More>",
                    [&] { above_prompt = TestPc::row(pc::screen.screen_cursor_row() - 1); });
    type_when_shown("To Continue:");
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_TRUE(cues.all_typed());
    EXPECT_EQ(above_prompt, lines[22]);
    std::string scores = pc.read_file("SCORES.ANS");
    EXPECT_EQ(scores, bulletin(scores, lines));
}

// 130 players: the 100 richest are listed, wherever they lie in the file.
// The richest is the last record; Player 30 has the money of Player 31,
// who is listed before him as the later record, and so takes the last
// place while Player 30 is left out.
TEST_F(Rankings, MoreThan100PlayersListThe100Richest) {
    std::string players;
    for (int i = 1; i <= 129; ++i)
        players +=
            record("Player " + std::to_string(i), static_cast<std::uint64_t>(i == 30 ? 31 : i));
    players += record("Richest Last", 5000);
    pc.put_file("FLIPSTK.DAT", players);
    pc.type("     ");  // four page pauses and the last key
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_EQ(pc.keys_left(), 0u);
    EXPECT_EQ(game::game.rank_table.count, 100);
    std::vector<std::string> lines = {list_line(1, "Richest Last", "5,000")};
    for (int i = 129; i >= 31; --i)
        lines.push_back(list_line(131 - i, "Player " + std::to_string(i), std::to_string(i)));
    std::string scores = pc.read_file("SCORES.ANS");
    EXPECT_EQ(scores, bulletin(scores, lines));
}

TEST_F(Rankings, WithoutAPlayerFileNothingIsRankedOrAsked) {
    pc.put_file("SCORES.ANS", "old bulletin");
    EXPECT_EQ(run(game::rank_players), 0);
    EXPECT_EQ(TestPc::row(1), "");
    EXPECT_EQ(TestPc::row(2), "Ranking Players... Please Wait!");
    EXPECT_EQ(TestPc::row(3), "");
    EXPECT_EQ(folder_files(), (std::map<std::string, std::string>{{"SCORES.ANS", "old bulletin"}}));
}

TEST_F(Rankings, SortKeepsTheOrderOfEqualMoneys) {
    const struct {
        std::vector<double> moneys;
        std::string order;  // names (one letter each) after the sort
    } cases[] = {
        {{5, 3, 5, 1, 3}, "dbeac"}, {{1, 2, 3, 4}, "abcd"}, {{4, 3, 2, 1}, "dcba"},
        {{7, 7, 7}, "abc"},         {{-1, 0, -2}, "cab"},   {{9}, "a"},
    };
    for (const auto& c : cases) {
        game::reset_game();
        int count = 0;
        for (double money : c.moneys) {
            ++count;
            game::game.rank_table.slots[count].name =
                std::string(1, static_cast<char>('a' + count - 1));
            game::game.rank_table.slots[count].money = money;
        }
        game::sort_rank_table(static_cast<std::int16_t>(count));
        std::string order;
        for (int i = 1; i <= count; ++i) order += game::game.rank_table.slots[i].name.str();
        EXPECT_EQ(order, c.order);
    }
    // A count of 0 leaves the table as it is.
    game::game.rank_table.slots[1].money = 2;
    game::game.rank_table.slots[2].money = 1;
    game::sort_rank_table(0);
    EXPECT_EQ(game::game.rank_table.slots[1].money, 2);
}

// The test clock stands at February.
TEST_F(Rankings, TheMonthRollsOverAtTheFirstRunOfANewMonth) {
    using Files = std::map<std::string, std::string>;
    const std::string players = record("Mary Jones", 100);
    const struct {
        const char* what;
        Files before;
        Files after;
        int exit_code;
    } cases[] = {
        {"first run ever", {}, {{"MONTH.DAT", "2\r\n"}}, 0},
        {"same month",
         {{"MONTH.DAT", "2\r\n"},
          {"FLIPSTK.DAT", players},
          {"SCORES.ANS", "s"},
          {"LMONTH.ANS", "l"}},
         {{"MONTH.DAT", "2\r\n"},
          {"FLIPSTK.DAT", players},
          {"SCORES.ANS", "s"},
          {"LMONTH.ANS", "l"}},
         0},
        {"same month, the rest of the line skipped",
         {{"MONTH.DAT", " 2 last run\r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", " 2 last run\r\n"}, {"FLIPSTK.DAT", players}},
         0},
        {"new month with a bulletin",
         {{"MONTH.DAT", "1\r\n"}, {"FLIPSTK.DAT", players}, {"SCORES.ANS", "s"}},
         {{"MONTH.DAT", "2\r\n"}, {"LMONTH.ANS", "s"}},
         0},
        {"new month, last month's bulletin replaced",
         {{"MONTH.DAT", "12\r\n"},
          {"FLIPSTK.DAT", players},
          {"SCORES.ANS", "s"},
          {"LMONTH.ANS", "l"}},
         {{"MONTH.DAT", "2\r\n"}, {"LMONTH.ANS", "s"}},
         0},
        {"new month without a bulletin",
         {{"MONTH.DAT", "1\r\n"}, {"FLIPSTK.DAT", players}, {"LMONTH.ANS", "l"}},
         {{"MONTH.DAT", "2\r\n"}},
         0},
        {"new month, nothing to delete", {{"MONTH.DAT", "3\r\n"}}, {{"MONTH.DAT", "2\r\n"}}, 0},
        // Blanks and line ends before the number are passed over.
        {"same month after an empty line",
         {{"MONTH.DAT", "\r\n2\r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", "\r\n2\r\n"}, {"FLIPSTK.DAT", players}},
         0},
        {"new month after blank lines",
         {{"MONTH.DAT", " \t\r\n\r\n  1 \r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", "2\r\n"}},
         0},
        {"not a number",
         {{"MONTH.DAT", "abc\r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", "abc\r\n"}, {"FLIPSTK.DAT", players}},
         106},
        {"not a number after an empty line",
         {{"MONTH.DAT", "\r\n2x\r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", "\r\n2x\r\n"}, {"FLIPSTK.DAT", players}},
         106},
        {"no number at all",
         {{"MONTH.DAT", "\r\n \r\n"}, {"FLIPSTK.DAT", players}},
         {{"MONTH.DAT", "\r\n \r\n"}, {"FLIPSTK.DAT", players}},
         106},
        {"empty", {{"MONTH.DAT", ""}}, {{"MONTH.DAT", ""}}, 106},
    };
    for (const auto& c : cases) {
        for (const auto& [name, bytes] : folder_files())
            std::filesystem::remove(pc.folder() + "/" + name);
        for (const auto& [name, bytes] : c.before) pc.put_file(name, bytes);
        EXPECT_EQ(run(game::check_month), c.exit_code) << c.what;
        EXPECT_EQ(folder_files(), c.after) << c.what;
    }
}

TEST_F(Rankings, AMonthFileWithoutANumberIsNamedOnTheScreen) {
    pc.put_file("MONTH.DAT", "March\r\n");
    EXPECT_EQ(run(game::check_month), 106);
    EXPECT_EQ(TestPc::row(1), "Error in file MONTH.DAT.");
    EXPECT_EQ(TestPc::row(2), "Runtime error 106");
}

}  // namespace
