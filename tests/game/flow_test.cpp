// FLIPSTK's main sequence on the test PC: the configuration's name, the
// self-check's stop, and whole local games from the names typed at the
// console to "Returning To BBS", with the shipped files in the folder. A
// caller types each key only when the game waits for one; the screen is
// photographed at each of those waits.
#include "game/flow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "door/state.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "tests/support/drop_files.h"
#include "tests/support/environment.h"
#include "tests/support/key_pacer.h"
#include "tests/support/player_file.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::player_record;
using testpc::Shot;
using testpc::TestPc;
using Caller = testpc::KeyPacer;

std::string shipped(const std::string& name) {
    std::ifstream in(std::string(FLIPSTK_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
const std::string money_150("\x88\x00\x00\x00\x00\x16", 6);
constexpr std::int32_t feb_2_1991 = 142842;

// ---------------------------------------------------------------------------
// Before the door starts

TEST(ConfigFileName, ComesFromTheFirstParameter) {
    TestPc pc;
    struct Case {
        std::vector<std::string> arguments;
        const char* name;
    } cases[] = {
        {{}, "STAKZ.CFG"},
        {{"/L"}, "STAKZ1.CFG"},
        {{"/l"}, "STAKZ1.CFG"},
        {{"/S"}, "STAKZ/S.CFG"},
        {{"2"}, "STAKZ2.CFG"},
        {{"12"}, "STAKZ12.CFG"},
        {{"/M", "/L"}, "STAKZ/M.CFG"},
        {{"/L ", "x"}, "STAKZ/L .CFG"},
    };
    for (const Case& c : cases) {
        pc::set_command_line(c.arguments);
        EXPECT_EQ(game::config_file_name(), c.name) << c.name;
    }
}

// The test program carries no check trailer, so its self-check fails: the
// start-up line and the two warnings, and the door never starts.
TEST(FlipstkMain, AFailedSelfCheckWarnsOnTheLocalScreenAndEndsWithZero) {
    TestPc pc;
    testpc::reset_flipstk();
    pc.put_file("STAKZ1.CFG", shipped("STAKZ1.CFG"));
    pc::set_command_line({"/L"});

    EXPECT_EQ(pc.run(game::flipstk_main), 0);

    EXPECT_EQ(TestPc::row(1), "Initializing Door Routines.");
    EXPECT_EQ(TestPc::row(2), "*** WARNING *** Program's CRC is invalid!");
    EXPECT_EQ(TestPc::row(3), "This program may have been infected by a virus!");
    EXPECT_EQ(TestPc::row(4), "");
    EXPECT_EQ(door::state.door_title, "Latch Works");
    EXPECT_FALSE(pc.has_file("MONTH.DAT"));
    EXPECT_FALSE(pc.has_file("FLIPSTK.DAT"));
}

// ---------------------------------------------------------------------------
// Whole local games

// A local game in a folder with the shipped files, on 2 February 1991.
class LocalGame {
  public:
    LocalGame() {
        testpc::reset_flipstk();
        pc::use_clock(&caller);
        pc.clock.set({1991, 2, 2, 6}, {14, 30, 0, 0});
        for (const char* name : {"STAKZ1.CFG", "WELCOME.ANS", "FLIPSTK.DOC"})
            pc.put_file(name, shipped(name));
        pc::set_command_line({"/L"});
    }
    ~LocalGame() { pc::use_clock(&pc.clock); }

    int run() {
        const int code = pc.run(game::run_game);
        EXPECT_EQ(caller.keys_left(), 0u) << "the game ended before the script";
        return code;
    }

    TestPc pc;
    Caller caller{pc};
};

// The keys of a first call up to the first bet prompt; the indexes of the
// waits on the way.
struct ToTheRound {
    int welcome, instructions, stats;
};
ToTheRound type_to_the_round(Caller& caller, bool instructions) {
    ToTheRound at{};
    caller.keys("Mary\rJones\r");
    at.welcome = caller.keys("x");
    at.instructions = caller.keys(instructions ? "Y" : "N");
    if (instructions) caller.keys("Nx");  // non-stop at the first More, then the key
    at.stats = caller.keys("x");
    return at;
}

TEST(LocalGames, AFirstCallerRunsThroughEveryPhaseInOrderAndQuits) {
    LocalGame g;
    const ToTheRound at = type_to_the_round(g.caller, true);
    const int quit = g.caller.keys("Q\r");
    const int list = g.caller.keys("x");

    EXPECT_EQ(g.run(), 0);

    // The welcome screen: the shipped art inside its frame, the key below.
    const Shot& welcome = g.caller.at(at.welcome);
    EXPECT_EQ(welcome.row(1).front(), '\xC9');
    EXPECT_EQ(welcome.row(1).size(), 79u);
    EXPECT_EQ(welcome.row(20).front(), '\xC8');
    EXPECT_EQ(welcome.row(20).size(), 79u);
    for (int row = 2; row <= 19; ++row) {
        EXPECT_EQ(welcome.row(row).front(), row == 10 ? '\xC7' : '\xBA') << row;
        EXPECT_EQ(welcome.row(row).size(), 79u) << row;
    }
    EXPECT_NE(welcome.row(3).find("\xDB\xDB\xDB\xDB\xDB"), std::string::npos);
    EXPECT_NE(welcome.row(19).find("Flipstakes v3.00"), std::string::npos);
    EXPECT_EQ(welcome.row(21), "Press [Any Key] To Continue:");

    // The instructions, page by page: the first page as the file has it.
    const Shot& more = g.caller.at(at.instructions + 1);
    std::istringstream doc(shipped("FLIPSTK.DOC"));
    std::string line;
    for (int row = 1; row <= 20 && std::getline(doc, line); ++row) {
        ASSERT_FALSE(line.empty());
        line.pop_back();  // the CR
        EXPECT_EQ(more.row(row), line.substr(0, line.find_last_not_of(' ') + 1)) << row;
    }
    EXPECT_EQ(more.row(21), "More: [C]ontinue, [S]top, [N]on-stop?");

    const Shot& stats = g.caller.at(at.stats);
    EXPECT_EQ(stats.row(1), "Players Current Stats");
    EXPECT_EQ(stats.row(3), "Name         : Mary Jones");
    EXPECT_EQ(stats.row(4), "Money       $: 100");
    EXPECT_EQ(stats.row(5), "Last Time In : 02/02/91");
    EXPECT_EQ(stats.row(6), "Plays Left   : 2");

    const Shot& round = g.caller.at(quit);
    EXPECT_EQ(round.row(1), "  You have $100, [C]hange Card, Bet [A]ll, Bet [H]alf");
    EXPECT_EQ(round.row(5).substr(49), "Flipstakes v3.00 (Beta)");

    const Shot& ranking = g.caller.at(list);
    EXPECT_NE(ranking.row(7).find("Mary Jones"), std::string::npos);
    EXPECT_NE(ranking.row(7).find("$100"), std::string::npos);

    EXPECT_EQ(door::state.door_title, "Flipstakes v3.00 BETA-4");
    EXPECT_EQ(TestPc::row(1), "Returning To BBS;  Please Wait!");
    EXPECT_EQ(pc::screen.cell(1, 1).attr, 0x0F);
    EXPECT_EQ(g.pc.read_file("FLIPSTK.DAT"), player_record("Mary Jones", 2, money_100, feb_2_1991));
    EXPECT_EQ(g.pc.read_file("MONTH.DAT"), "2\r\n");
    EXPECT_NE(g.pc.read_file("SCORES.ANS").find("Mary Jones"), std::string::npos);
}

// A returning player's play and money reach the file only through the
// game's end: the time running out at the bet prompt leaves the record.
TEST(LocalGames, ACallEndingInTheRoundLeavesAReturningPlayersRecordAsItWas) {
    LocalGame g;
    const std::string before = player_record("Mary Jones", 3, money_150, feb_2_1991 - 1);
    g.pc.put_file("FLIPSTK.DAT", before);
    g.pc.put_file("MONTH.DAT", "2\r\n");
    g.caller.keys("MARY\rjones\rx");  // names, the welcome's key
    const int stats = g.caller.keys("x");
    g.caller.time_runs_out();

    EXPECT_EQ(g.run(), 0);

    EXPECT_EQ(g.caller.at(stats).row(6), "Plays Left   : 2");
    EXPECT_EQ(game::game.current_player.plays_left, 2);
    EXPECT_EQ(TestPc::row(1), "  You have $150, [C]hange Card, Bet [A]ll, Bet [H]alf");
    EXPECT_EQ(g.pc.read_file("FLIPSTK.DAT"), before);
    EXPECT_FALSE(g.pc.has_file("SCORES.ANS"));
}

struct Deal {
    std::int16_t cards[10];
    std::int16_t spares[4];
};

// The cards a first call dealt, learned from a call that ends at the
// first prompt. The deal is seeded from the time of day, and the test
// clock moves only by the program's own waits, so the same keys deal the
// same cards again.
Deal deal_of_a_first_call() {
    LocalGame g;
    type_to_the_round(g.caller, false);
    g.caller.time_runs_out();
    EXPECT_EQ(g.run(), 0);
    Deal deal{};
    std::copy(std::begin(game::game.round.cards), std::end(game::game.round.cards), deal.cards);
    std::copy(std::begin(game::game.round.spares), std::end(game::game.round.spares), deal.spares);
    return deal;
}

TEST(LocalGames, AFirstCallerConquersTheRoundAndTheMoneyIsSavedAndRanked) {
    const Deal deal = deal_of_a_first_call();

    LocalGame g;
    type_to_the_round(g.caller, false);
    double money = 100;
    for (int position = 1; position <= 8; ++position) {
        const bool top = position == 8;
        const std::int16_t now = deal.cards[position], next = deal.cards[position + 1];
        const double bet = top ? money / 2 : 10;
        g.caller.keys(top ? "H\r" : "10\r");
        g.caller.keys(next < now ? "L" : "H");
        money += next == now ? -bet / 2 : bet;
    }
    const int conquered = g.caller.keys("x");
    const int list = g.caller.keys("x");

    EXPECT_EQ(g.run(), 0);

    EXPECT_TRUE(std::equal(deal.cards + 1, deal.cards + 10, game::game.round.cards + 1))
        << "the second call dealt other cards";
    EXPECT_EQ(g.caller.at(conquered).row(22),
              "Congratulations!  You have conquered this round of Flipstakes!");
    EXPECT_EQ(game::game.current_player.money, money);
    const std::string saved = g.pc.read_file("FLIPSTK.DAT");
    ASSERT_EQ(saved.size(), 45u);
    EXPECT_EQ(saved.substr(0, 35), player_record("Mary Jones", 2, money_100, 0).substr(0, 35));
    EXPECT_EQ(saved.substr(41), player_record("", 0, money_100, feb_2_1991).substr(41));
    EXPECT_EQ(game::real6_decode(reinterpret_cast<const std::uint8_t*>(saved.data()) + 35), money);
    const std::string amount = "$" + std::to_string(static_cast<long>(money + 0.5));
    EXPECT_NE(g.caller.at(list).row(7).find(amount), std::string::npos) << amount;
    EXPECT_NE(g.pc.read_file("SCORES.ANS").find(amount), std::string::npos);
}

// ---------------------------------------------------------------------------
// A name with control bytes in it

// A name as a BBS might hand it over, with a terminal title, a clear screen,
// a bell, DEL and other control bytes among its letters and an accented
// letter of code page 437. Each reader's part of it: the first name (12
// bytes), and the last with every control byte a text line can hold
// (8-bit NUL, tab, unit separator, a CR not before an LF) or only those a
// 15- or 25-byte PCBoard field has room for.
const std::string hostile_first = "EVIL\x1b]0;pwn\x07";
const std::string hostile_last = std::string("Q\x1b[2J\x7f\0\x01\t\x1f\r\x82", 12);
const std::string hostile_name = hostile_first + " " + hostile_last;
// What is left of it: the bytes a terminal shows, proper-cased.
const std::string shown_name = "Evil]0;pwn Q[2j\x82";

// The ranking lines of SCORES.ANS, after its header.
std::string ranking_lines(const std::string& scores) {
    const std::string header_end = "\x1b[6H\x1b[0m\r\n";
    const std::size_t at = scores.find(header_end);
    return at == std::string::npos ? std::string() : scores.substr(at + header_end.size());
}

bool has_control_byte(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 && byte != '\r' && byte != '\n') || byte == 127) return true;
    }
    return false;
}

// Every way the door learns the caller's name: each drop file, both
// PCBOARD.SYS layouts, the names typed at a local logon and the sysop's own
// at a fast logon. The caller plays and quits; the record and the bulletin
// carry the name without a control byte and with its accented letter.
TEST(CallerNames, NoControlByteOfANameFromOutsideIsStoredOrRanked) {
    struct Case {
        std::string type, file, bytes;
        std::string argument = "1";
        std::string typed = "";   // at the keyboard before the welcome
        std::string config = "";  // more configuration lines
        int line = -1;            // the 0-based port of a remote call
    };
    const auto drop = [](const char* name, std::size_t line, const std::string& text) {
        return testpc::fixture(name).set(line, text);
    };
    const Case cases[] = {
        {"RA", "DORINFO1.DEF",
         drop("DORINFO1.DEF", 5, "LOCAL").set(7, hostile_first).set(8, hostile_last).bytes()},
        {"WWIV", "CHAIN.TXT", drop("CHAIN.TXT", 20, "KB").set(3, hostile_name).bytes()},
        {"PHOENIX", "INFO.BBS", drop("INFO.BBS", 5, "TRUE").set(1, hostile_name).bytes()},
        {"WILDCAT", "CALLINFO.BBS", drop("CALLINFO.BBS", 28, "LOCAL").set(1, hostile_name).bytes()},
        {"GAP", "DOOR.SYS", drop("DOOR.SYS", 2, "0").set(10, hostile_name).bytes()},
        {"SPITFIRE", "SFDOORS.DAT", drop("SFDOORS.DAT", 5, "0").set(2, hostile_name).bytes()},
        {"DOOR32", "DOOR32.SYS", drop("DOOR32.SYS", 1, "0").set(6, hostile_name).bytes()},
        {"GT", "GTUSER.BBS",
         drop("GTUSER.BBS", 1, "7 " + hostile_name + " 50 2400,N,8,1 ANSI 25 60 01-12-91 14:30")
             .bytes(),
         "1", "", "", 0},
        {"PCB12", "PCBOARD.SYS", testpc::pcboard12().put(10, "L").put(14, hostile_name).bytes},
        {"PCB14", "PCBOARD.SYS",
         testpc::pcboard14().put(18, "Local").put(25, hostile_first).put(84, hostile_name).bytes},
        {"RA", "", "", "/L", hostile_first + "\r" + "Q\x1b[2J\x7f\x82\r"},
        {"RA", "", "", "/S", "",
         "SYSOPFIRST " + hostile_first + "\r\nSYSOPLAST Q\x1b[2J\x7f\x82\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + " " + c.file + " " + c.argument);
        testpc::unset_environment("GTPATH");
        LocalGame g;
        pc::set_command_line({c.argument});
        // "/S" names a configuration of its own, STAKZ/S.CFG.
        const std::string config = game::config_file_name().str();
        std::filesystem::create_directories(std::filesystem::path(g.pc.folder()) /
                                            std::filesystem::path(config).parent_path());
        g.pc.put_file(config, "BBSTYPE " + c.type + "\r\nBBSFILE " + c.file + "\r\n" + c.config);
        if (!c.file.empty()) g.pc.put_file(c.file, c.bytes);
        if (c.line >= 0) g.pc.attach_line(c.line);
        g.caller.keys(c.typed);
        g.caller.keys("xNx");  // the welcome, no instructions, the statistics
        g.caller.keys("Q\r");
        const int list = g.caller.keys("x");

        EXPECT_EQ(g.run(), 0);

        EXPECT_EQ(g.pc.read_file("FLIPSTK.DAT"),
                  player_record(shown_name, 2, money_100, feb_2_1991));
        const std::string ranked = ranking_lines(g.pc.read_file("SCORES.ANS"));
        EXPECT_NE(ranked.find("  1         " + shown_name + " "), std::string::npos) << ranked;
        EXPECT_FALSE(has_control_byte(ranked)) << ranked;
        EXPECT_NE(g.caller.at(list).row(7).find(shown_name), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// A call that meets a broken file

// The run-time error of a door's file is named on the sysop's screen; the
// caller, on COM2 from a DOOR.SYS, is sent nothing of it.
TEST(RemoteGame, AFileErrorIsNamedOnTheSysopsScreenOnly) {
    TestPc pc;
    door::reset_state();
    serial::reset_ansi();
    game::reset_game();
    pc.put_file("STAKZ1.CFG", "BBSTYPE GAP\r\nBBSFILE DOOR.SYS\r\n");
    pc.put_file("DOOR.SYS", testpc::fixture("DOOR.SYS").bytes());
    pc.put_file("MONTH.DAT", "March\r\n");
    const int far = pc.attach_line(1);
    pc::set_command_line({"1"});

    EXPECT_EQ(pc.run(game::run_game), 106);

    int named = 0;
    for (int row = 1; row <= pc::screen.rows() && named == 0; ++row)
        if (TestPc::row(row) == "Error in file MONTH.DAT.") named = row;
    ASSERT_NE(named, 0);
    EXPECT_EQ(TestPc::row(named + 1), "Runtime error 106");
    // The line was up and carried the door's start, but not the error.
    const std::string line = pc.line_received(far);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find("MONTH.DAT"), std::string::npos) << line;
    EXPECT_EQ(line.find("Runtime error"), std::string::npos) << line;
}

}  // namespace
