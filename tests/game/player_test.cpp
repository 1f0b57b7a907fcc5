// The player file and the phases around it: the 45-byte records and their
// 6-byte reals, the day numbers, the ANSI check, login with its plays per
// day, new players, the statistics screen and the guarded write back. (The
// file meeting the system's limits, and two nodes at once, are in
// player_file_test.cpp.)
#include "game/player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "game/state.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/game/player_fixture.h"
#include "tests/support/door_setup.h"
#include "tests/support/player_file.h"
#include "tests/support/screen_cues.h"
#include "tests/support/test_pc.h"

namespace {

using namespace playertest;
using testpc::player_record;
using testpc::TestPc;

// ---------------------------------------------------------------------------
// Bytes on disk

TEST(Real6, EncodesAsTheFileHoldsIt) {
    // The first byte is the binary exponent plus 129 and the top bit of the last byte is the sign;
    // the other 39 bits are the fraction, its leading 1 left out. 100 is 1.5625 * 2^6, so the
    // exponent byte is 6 + 129 = 0x87, and .5625 fills the seven low bits of the last byte as
    // 0x48. With the sign bit set, -100 ends in 0xC8.
    const struct {
        double value;
        std::string bytes;
    } cases[] = {
        {0, cash_0},
        {1, bytes({0x81, 0, 0, 0, 0, 0})},
        {2, bytes({0x82, 0, 0, 0, 0, 0})},
        {100, cash_100},
        {-100, bytes({0x87, 0, 0, 0, 0, 0xC8})},
        {0.5, bytes({0x80, 0, 0, 0, 0, 0})},
        {250, cash_250},
        {1234567.5, bytes({0x95, 0, 0, 0x3C, 0xB4, 0x16})},
        // Rounded to 39 bits: to the nearest, and a carry moves the exponent.
        {0.1, bytes({0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C})},
        {1234.4, cash_1234_4},
        {1 + 0.75 * std::ldexp(1.0, -39), bytes({0x81, 1, 0, 0, 0, 0})},
        {1 + 0.25 * std::ldexp(1.0, -39), bytes({0x81, 0, 0, 0, 0, 0})},
        {2 - std::ldexp(1.0, -45), bytes({0x82, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : cases) {
        std::uint8_t out[6];
        game::real6_encode(c.value, out);
        // The length 6 is given because the bytes hold zeros, at which a C string would end.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 6), c.bytes) << c.value;
    }
}

// An exponent byte of 0 means zero whatever the other five bytes hold, sign bit included, so such
// a value must not be scaled like the rest.
TEST(Real6, DecodesAndAZeroExponentIsZero) {
    const struct {
        std::string bytes;
        double value;
    } cases[] = {
        {cash_100, 100},
        {bytes({0x87, 0, 0, 0, 0, 0xC8}), -100},
        {bytes({0x95, 0, 0, 0x3C, 0xB4, 0x16}), 1234567.5},
        {bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0},
        {bytes({0, 0x12, 0, 0, 0, 0x48}), 0},
    };
    for (const auto& c : cases) {
        auto* in = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(game::real6_decode(in), c.value);
    }
    // 0.1 comes back within the 39 bits kept.
    std::uint8_t out[6];
    game::real6_encode(0.1, out);
    // 0.1 has no exact binary form, so equality would fail here. Rounding to the nearest is off by
    // at most half a unit of the last fraction bit, well inside this bound.
    EXPECT_NEAR(game::real6_decode(out), 0.1, 0.1 * std::ldexp(1.0, -39));
}

// 45 bytes are the length byte, 32 for the name, 2 for the plays, 6 for the money and 4 for the
// day number.
TEST(PlayerRecord, LaidOutIn45BytesWithTheNameZeroPadded) {
    game::PlayerRecord player;
    player.name = "Mary Jones";
    player.plays_left = -2;
    player.money = 100;
    player.last_time_in = feb_1_1991;
    std::uint8_t out[game::player_record_size];
    // The filler makes a byte that encode_player leaves unwritten show up as 0xEE, above all in
    // the padding behind the ten letters of the name.
    std::memset(out, 0xEE, sizeof out);
    game::encode_player(player, out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), sizeof out),
              player_record("Mary Jones", -2, cash_100, feb_1_1991));

    // Byte 0 is the length 3 and "Bob" takes bytes 1 to 3, so byte 5 is padding that decoding must
    // not let into the name.
    std::string in = player_record("Bob", 7, cash_250, 12345);
    in[5] = 'x';  // beyond the used length: ignored
    game::PlayerRecord read = game::decode_player(reinterpret_cast<const std::uint8_t*>(in.data()));
    EXPECT_EQ(read.name, "Bob");
    EXPECT_EQ(read.plays_left, 7);
    EXPECT_EQ(read.money, 250);
    EXPECT_EQ(read.last_time_in, 12345);
}

TEST(PlayerRecord, ALengthAbove32ReadsTheWhole32Only) {
    std::string in = player_record(std::string(32, 'A'), 1, cash_100, 1);
    // The length byte claims 255 letters where the field has room for 32. Taken at its word, it
    // would pull the plays, the money and the next record into the name; the plays still reading 1
    // show that the later fields keep their places.
    in[0] = static_cast<char>(0xFF);
    game::PlayerRecord read = game::decode_player(reinterpret_cast<const std::uint8_t*>(in.data()));
    EXPECT_EQ(read.name, std::string(32, 'A'));
    EXPECT_EQ(read.plays_left, 1);
}

TEST(DayNumber, CountsDaysFrom1January1600) {
    // 1 March 1600 is 31 + 29 = 60, as 1600 is a leap year. 1 February 1991 is 391 * 365 days, 95
    // leap days (1700, 1800 and 1900 have none) and 31 days of January: 142715 + 95 + 31 = 142841.
    // The text keeps two digits of the year, so it cannot be turned back into a number without
    // knowing the century.
    const struct {
        int year, month, day;
        std::int32_t number;
        const char* text;
    } cases[] = {
        {1600, 1, 1, 0, "01/01/00"},        {1600, 3, 1, 60, "03/01/00"},
        {1991, 2, 1, 142841, "02/01/91"},   {2024, 2, 29, 154922, "02/29/24"},
        {3999, 12, 31, 876581, "12/31/99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(game::day_number(c.year, c.month, c.day), c.number) << c.year;
        EXPECT_EQ(game::date_of_day_number(c.number), c.text) << c.year;
    }
}

// ---------------------------------------------------------------------------
// The phases

// A local logon as start-up leaves it, on 1 February 1991, for Mary Jones.
class Player : public playertest::PlayerCall {};

TEST_F(Player, WithoutAnsiTheCallerIsSentBack) {
    door::state.caller_ansi = false;
    // False means that check_ansi ended the program instead of returning; the exit code 0 makes it
    // an orderly end, not a run-time error.
    EXPECT_FALSE(run(game::check_ansi));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(TestPc::row(1), "");
    EXPECT_EQ(TestPc::row(2), "Sorry, Flipstakes requires Ansi Graphics to play!");
    EXPECT_EQ(TestPc::row(3), "");
    EXPECT_EQ(TestPc::row(4), "Returning To BBS!");
}

TEST_F(Player, AnAnsiCallerSeesTheBannerForTwoSeconds) {
    // Time is read from the PC's own clock, so the pause can be checked to the exact millisecond.
    std::int64_t before = pc.clock.milliseconds();
    EXPECT_TRUE(run(game::check_ansi));
    EXPECT_EQ(TestPc::row(1), "Logging in Ansi User....");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_NE(TestPc::row(3).find("Flipstakes"), std::string::npos);
    EXPECT_NE(TestPc::row(3).find("3.00"), std::string::npos);
    // The low four bits of an attribute are the text colour, and 12 is light red; the mask leaves
    // the background and blink bits out of the check.
    EXPECT_EQ(pc::screen.cell(3, 1).attr & 0x0F, 12);
    EXPECT_EQ(pc.clock.milliseconds() - before, 2000);
}

TEST_F(Player, WelcomeShowsTheFileAndWaitsForAKey) {
    pc.put_file("WELCOME.ANS", "\x1b[1;33mHello caller\r\n");
    // The key is held back until the prompt is on the screen, so it cannot be taken by something
    // that reads the keyboard earlier. Afterwards all_typed tells that the prompt came, and the
    // empty keyboard that the key was used.
    type_when_shown("To Continue:", ' ');
    EXPECT_TRUE(run(game::show_welcome));
    EXPECT_EQ(TestPc::row(1), "Hello caller");
    EXPECT_EQ(TestPc::row(2), "Press [Any Key] To Continue:");
    EXPECT_TRUE(cues.all_typed());
    EXPECT_EQ(pc::keyboard.waiting(), 0);
}

TEST_F(Player, FirstCallerEverCreatesTheFileWithRecordOne) {
    door::state.start_cash_text = "250";
    // The small n is the answer and is shown as "No!"; x, 7 and ? must neither answer the question
    // nor leave a mark on its row.
    pc.type("x7?n");  // keys other than Y and N are passed over
    EXPECT_TRUE(run(game::login_player));
    EXPECT_EQ(TestPc::row(1), "Flipstakes v3.00 (Beta 02/01/91) - Welcome New Player!");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(TestPc::row(3), "Would you like instructions (Y/N): No!");
    EXPECT_EQ(TestPc::row(4), "");
    // A new player's record is written during the login itself, with this call's play already
    // taken: 3 plays a day less 1 leaves 2. A returning caller's record has to wait for
    // save_player.
    EXPECT_EQ(players(), player_record("Mary Jones", 2, cash_250, feb_1_1991));
    EXPECT_EQ(game::game.record_number, 1);
    EXPECT_EQ(game::game.current_player.plays_left, 2);
    EXPECT_EQ(game::game.current_player.money, 250);
}

TEST_F(Player, ANewPlayerAskingForInstructionsGetsTheDocument) {
    pc.put_file("FLIPSTK.DOC", "How to play\r\n");
    pc.put_file("FLIPSTK.DAT", player_record("Bob Smith", 1, cash_100, feb_1_1991));
    // Two prompts come one after the other, each with its own key: the y opens the document and
    // the space leaves it. The login goes on to add the record only after that.
    type_when_shown("(Y/N):", 'y');
    type_when_shown("To Continue:", ' ');
    EXPECT_TRUE(run(game::login_player));
    EXPECT_EQ(TestPc::row(1), "How to play");
    EXPECT_EQ(TestPc::row(2), "Press [Any Key] To Continue:");
    EXPECT_TRUE(cues.all_typed());
    EXPECT_EQ(players(), player_record("Bob Smith", 1, cash_100, feb_1_1991) +
                             player_record("Mary Jones", 2, cash_100, feb_1_1991));
    // Record numbers count from 1, so the record behind Bob's is number 2.
    EXPECT_EQ(game::game.record_number, 2);
}

// Another node appends its new player while this caller reads the
// instructions question: this one goes after it, and both are kept.
TEST_F(Player, ANewPlayerGoesAtTheEndAsFoundWhenWriting) {
    // With one record in the file, a place worked out when the name was not found would be record
    // 2. The other node takes that place before the question is answered, so writing there would
    // wipe out its player.
    pc.put_file("FLIPSTK.DAT", player_record("Bob Smith", 1, cash_100, feb_1_1991));
    bool other_node_done = false;
    int polls_after = 0;
    // The feeder runs when the program looks for a key, which puts the other node's write between
    // the search for the name and the answer to the question.
    pc::keyboard.set_feeder([&] {
        if (other_node_done) {
            // Once the answer is typed, a login that still asks for keys would wait for ever; the
            // limit ends the test with an exception instead.
            if (++polls_after > 100000) throw testpc::ScriptExhausted{};
            return;
        }
        std::ofstream file(pc.folder() + "/FLIPSTK.DAT", std::ios::binary | std::ios::app);
        file << player_record("Other Node", 2, cash_100, feb_1_1991);
        // The file is closed before the key is typed, so the whole record is on disk by the time
        // the login can go on.
        file.close();
        other_node_done = true;
        pc::keyboard.type({'N', 0x31});
    });
    EXPECT_TRUE(run(game::login_player));
    EXPECT_EQ(players(), player_record("Bob Smith", 1, cash_100, feb_1_1991) +
                             player_record("Other Node", 2, cash_100, feb_1_1991) +
                             player_record("Mary Jones", 2, cash_100, feb_1_1991));
    EXPECT_EQ(game::game.record_number, 3);
}

// MAXPLAYS 3: three calls a day. Each finished call writes its play; the
// fourth is refused with the three lines and leaves the file as it was.
TEST_F(Player, TheFourthCallOfADayIsRefused) {
    for (int call = 1; call <= 3; ++call) {
        // Only the first call is a new player's and gets the instructions question. The later
        // calls find the record and need no key, so a key typed for them would be left over.
        if (call == 1) pc.type("N");
        ASSERT_TRUE(whole_call()) << call;
        // The plays left go 2, 1, 0 over the three calls. The date stays the same, so nothing
        // refills them in between.
        EXPECT_EQ(players(), player_record("Mary Jones", static_cast<std::int16_t>(3 - call),
                                           cash_100, feb_1_1991))
            << call;
    }
    // The refusal waits for a key before it ends the program.
    pc.type(" ");
    EXPECT_FALSE(run(game::login_player));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(TestPc::row(1), "");
    EXPECT_EQ(TestPc::row(2), "Sorry, you have used all of your plays today.");
    EXPECT_EQ(TestPc::row(3), "Please try again tommorow and you will have another");
    EXPECT_EQ(TestPc::row(4), "chance to play Flipstakes!");
    EXPECT_EQ(TestPc::row(5), "");
    EXPECT_EQ(TestPc::row(6), "Press [Any Key] To Continue:");
    EXPECT_EQ(pc.keys_left(), 0u);
    EXPECT_EQ(players(), player_record("Mary Jones", 0, cash_100, feb_1_1991));
}

// A returning caller's play is taken in memory; only the end of the game
// writes it, so a call that ends sooner leaves the record as it was.
TEST_F(Player, ANewDayRefillsThePlaysBeforeTakingOne) {
    // A stored day other than today sets the plays to the day's number, whatever was left, and
    // then one is taken: 1 left from a month ago gives 3 - 1 = 2, not 3. On the same day the
    // stored number counts down, 2 to 1. A setting that is no number, or is below zero, gives no
    // plays.
    const struct {
        const char* max_plays;
        std::int16_t stored_plays;
        std::int32_t stored_day;
        bool allowed;
        std::int16_t plays_after;
    } cases[] = {
        {"3", 0, feb_1_1991 - 1, true, 2},
        {"3", 1, feb_1_1991 - 30, true, 2},
        {"3", 3, feb_1_1991 - 1, true, 2},
        {"5", 0, feb_1_1991 - 1, true, 4},
        {"3", 2, feb_1_1991, true, 1},
        {"3", 0, feb_1_1991, false, 0},
        {"abc", 2, feb_1_1991 - 1, false, 0},
        {"0", 2, feb_1_1991 - 1, false, 0},
        {"-2", 2, feb_1_1991 - 1, false, 0},
        // Fewer than none, as an earlier version could store them.
        {"3", -1, feb_1_1991, false, 0},
    };
    for (const auto& c : cases) {
        // The state of the case before must not carry over, such as its record number or its
        // player.
        game::reset_game();
        door::state.max_plays_text = c.max_plays;
        std::string before = player_record("Mary Jones", c.stored_plays, cash_250, c.stored_day);
        pc.put_file("FLIPSTK.DAT", before);
        // The key is for the prompt under the refusal; an allowed login asks for none and would
        // leave it waiting.
        if (!c.allowed) pc.type(" ");
        EXPECT_EQ(run(game::login_player), c.allowed) << c.max_plays << " " << c.stored_plays;
        // This holds for allowed and refused calls alike: a login that finds its record changes it
        // in memory and leaves the file alone.
        EXPECT_EQ(players(), before);
        if (!c.allowed) continue;
        const game::PlayerRecord& player = game::game.current_player;
        EXPECT_EQ(player.plays_left, c.plays_after);
        EXPECT_EQ(player.last_time_in, feb_1_1991);
        EXPECT_EQ(player.money, 250);
        game::save_player();
        // The day is written together with the plays. If the old day stayed in the file, the next
        // call of the same day would be given a full set of plays again.
        EXPECT_EQ(players(), player_record("Mary Jones", c.plays_after, cash_250, feb_1_1991));
    }
}

// A day without plays: the first call is a new player's first game and
// is played, and it leaves no plays, never fewer; the second is refused.
TEST_F(Player, WithoutPlaysADayTheSecondCallIsRefused) {
    for (const char* max_plays : {"0", "-2", "abc"}) {
        SCOPED_TRACE(max_plays);
        // Without the file the caller is new in each round; a record left by the round before
        // would have the first call refused.
        std::filesystem::remove(pc.folder() + "/FLIPSTK.DAT");
        game::reset_game();
        door::state.max_plays_text = max_plays;
        pc.type("N");
        ASSERT_TRUE(whole_call());
        // Taking a play from 0 must stop at 0. A stored -1 would still be refused, but would be
        // shown as the plays left.
        EXPECT_EQ(game::game.current_player.plays_left, 0);
        EXPECT_EQ(players(), player_record("Mary Jones", 0, cash_100, feb_1_1991));

        // The second call finds the record just written, with no plays and today's date, so this
        // space answers the refusal's prompt.
        pc.type(" ");
        EXPECT_FALSE(run(game::login_player));
        EXPECT_EQ(exit_code, 0);
        EXPECT_EQ(TestPc::row(2), "Sorry, you have used all of your plays today.");
        EXPECT_EQ(players(), player_record("Mary Jones", 0, cash_100, feb_1_1991));
    }
}

TEST_F(Player, NamesMatchWhateverTheirCase) {
    const std::string bob = player_record("Bob Smith", 1, cash_100, feb_1_1991);
    const struct {
        const char* first;
        const char* last;
        const char* stored;
    } cases[] = {
        {"MARY", "JONES", "Mary Jones"},
        {"mary", "jones", "Mary Jones"},
        {"mArY", "JoNeS", "mARY jONES"},
    };
    for (const auto& c : cases) {
        door::state.user_first = c.first;
        door::state.user_last = c.last;
        // Bob's record in front makes 2 the right answer, so a search that simply stops at the
        // first record is caught. The stored day is yesterday.
        pc.put_file("FLIPSTK.DAT", bob + player_record(c.stored, 2, cash_100, feb_1_1991 - 1));
        EXPECT_TRUE(run(game::login_player)) << c.first;
        EXPECT_EQ(game::game.record_number, 2) << c.first;
        // Two records of 45 bytes: a caller taken for a new player would have made it 135.
        EXPECT_EQ(players().size(), 90u) << c.first;
    }
}

// First and last name together run past 32: the first 32 of the proper
// cased name are stored and found again; the statistics show the whole.
TEST_F(Player, ALongNameIsStoredCutTo32AndFoundAgain) {
    door::state.user_first = "BARTHOLOMEW-ALEXANDER";
    door::state.user_last = "montgomery-smythe";
    // 21 letters, a space and "Montgomery" make exactly 32, so "-smythe" falls away. A letter
    // after a hyphen stays small in the proper cased name.
    const std::string stored = "Bartholomew-alexander Montgomery";
    pc.type("N");
    ASSERT_TRUE(whole_call());
    EXPECT_EQ(players(), player_record(stored, 2, cash_100, feb_1_1991));

    // No key is typed for this call: the 39-letter name has to be cut in the same way before it is
    // compared, or the caller would be taken for new and asked about instructions. The plays going
    // from 2 to 1 in one record show that it was found.
    ASSERT_TRUE(whole_call());
    EXPECT_EQ(players(), player_record(stored, 1, cash_100, feb_1_1991));
    EXPECT_EQ(game::game.record_number, 1);

    pc.type(" ");
    ASSERT_TRUE(run(game::show_stats));
    EXPECT_EQ(TestPc::row(3), "Name         : Bartholomew-alexander Montgomery-smythe");
}

TEST_F(Player, AStoredNameLengthAbove32IsReadAs32) {
    door::state.user_first = std::string(20, 'a');
    door::state.user_last = std::string(11, 'b');
    // 20 + 1 + 11 letters fill the 32 of the field exactly, so a length of 200 read as 32 gives
    // the whole name and nothing beyond it.
    const std::string name = "A" + std::string(19, 'a') + " B" + std::string(10, 'b');
    std::string stored = player_record(name, 2, cash_100, feb_1_1991);
    stored[0] = static_cast<char>(200);
    pc.put_file("FLIPSTK.DAT", stored);
    EXPECT_TRUE(run(game::login_player));
    EXPECT_EQ(game::game.record_number, 1);
    EXPECT_EQ(game::game.current_player.name, name);
    // The odd length byte stays in the file, as the login of a known caller writes nothing.
    EXPECT_EQ(players(), stored);
}

// Names that come close to the caller's without being it: one length more
// or less, or a byte that differs only in the bit that tells a letter's
// case where the byte is no letter (space and NUL, '1' and 0x11), in each
// 8-byte stretch of the field. None is the caller; the record after them
// is, whatever its case, a length byte above 32 and bytes left behind the
// name.
TEST_F(Player, OnlyTheCallersNameIsFoundAmongNamesThatComeClose) {
    const std::string long_name = "Abcdefghij Klmnopq Rstuvwxy Z123";  // 32 bytes
    // Letters are passed over because flipping 0x20 in them changes only their case, which still
    // is the caller's name. In a space (0x20 to 0) or a digit (0x31 to 0x11) the same flip makes
    // another name, which a comparison that ignores that bit everywhere would take for equal.
    auto near_misses = [](const std::string& name) {
        std::vector<std::string> names = {name.substr(0, name.size() - 1)};
        // A name of 32 letters fills the field and cannot be made one longer.
        if (name.size() < 32) names.push_back(name + "x");
        for (std::size_t at = 0; at < name.size(); ++at) {
            if (name[at] != ' ' && (name[at] < '0' || name[at] > '9')) continue;
            std::string changed = name;
            changed[at] = static_cast<char>(changed[at] ^ 0x20);
            names.push_back(changed);
        }
        return names;
    };
    const struct {
        const char* first;
        const char* last;
        std::string stored;    // the caller's own record, as the file holds it
        std::string expected;  // its name as read
    } cases[] = {
        {"MARY", "JONES", player_record("mARY jONES", 2, cash_100, feb_1_1991 - 1), "mARY jONES"},
        {"mary", "jones",
         player_record("Mary Jones", 2, cash_100, feb_1_1991 - 1).replace(11, 3, "\x7fzz"),
         "Mary Jones"},
        {"abcdefghij", "klmnopq rstuvwxy z123",
         std::string(1, '\xC8') + player_record(long_name, 2, cash_100, feb_1_1991 - 1).substr(1),
         long_name},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        door::state.user_first = c.first;
        door::state.user_last = c.last;
        std::string file;
        const std::vector<std::string> misses = near_misses(c.expected);
        // The near misses have no plays left today, so taking one of them for the caller ends in a
        // refusal as well as in a wrong record number.
        for (const std::string& name : misses) file += player_record(name, 0, cash_100, feb_1_1991);
        file += c.stored;
        pc.put_file("FLIPSTK.DAT", file);
        ASSERT_TRUE(run(game::login_player));
        // "Mary Jones" gives three near misses (one shorter, one longer, its space changed), so
        // the caller is record 4. The long name gives seven (one shorter, three spaces, three
        // digits), so the caller is record 8.
        EXPECT_EQ(game::game.record_number, static_cast<std::int64_t>(misses.size() + 1));
        EXPECT_EQ(game::game.current_player.name, c.expected);
        EXPECT_EQ(players(), file);
    }
}

TEST_F(Player, StatisticsShowTheRecordAndABankruptPlayerStartsAgain) {
    door::state.start_cash_text = "250";
    // Money of zero or less is set to the starting cash before it is shown. The amount is rounded
    // for the screen alone: 0.5 shows as 1 and stays 0.5, and as it is above zero it does not
    // count as bankrupt.
    const struct {
        double money;
        const char* shown;
        double after;
    } cases[] = {{0, "250", 250}, {-3, "250", 250}, {1234.4, "1,234", 1234.4}, {0.5, "1", 0.5}};
    for (const auto& c : cases) {
        game::game.current_player.name = "Mary Jones";
        game::game.current_player.money = c.money;
        game::game.current_player.plays_left = 2;
        game::game.current_player.last_time_in = feb_1_1991;
        pc.type(" ");
        ASSERT_TRUE(run(game::show_stats));
        EXPECT_EQ(TestPc::row(1), "Players Current Stats");
        EXPECT_EQ(TestPc::row(2), std::string(35, '\xC4'));
        EXPECT_EQ(TestPc::row(3), "Name         : Mary Jones");
        EXPECT_EQ(TestPc::row(4), std::string("Money       $: ") + c.shown);
        EXPECT_EQ(TestPc::row(5), "Last Time In : 02/01/91");
        EXPECT_EQ(TestPc::row(6), "Plays Left   : 2");
        EXPECT_EQ(TestPc::row(7), std::string(35, '\xC4'));
        // rfind with position 0 can match only at the start of the row, so this checks how the row
        // begins and leaves its rest open.
        EXPECT_EQ(TestPc::row(8).rfind("Flipstakes v3.00 Beta Release", 0), 0u);
        EXPECT_EQ(TestPc::row(9), "");
        EXPECT_EQ(TestPc::row(10), "Press [Any Key] To Continue:");
        EXPECT_EQ(game::game.current_player.money, c.after);
    }
    // The fresh start of a bankrupt player is made in memory; the statistics screen neither
    // creates nor writes the player file.
    EXPECT_FALSE(pc.has_file("FLIPSTK.DAT"));
}

TEST_F(Player, StatisticsReachTheCallerByteForByte) {
    connect_caller();
    game::game.current_player.money = 2500;
    game::game.current_player.plays_left = 1;
    // Month, day and year all differ here, so fields in the wrong order would show in 11/07/09.
    game::game.current_player.last_time_in = game::day_number(2009, 11, 7);
    pc.type(" ");
    ASSERT_TRUE(run(game::show_stats));
    std::string bytes = caller_received();
    const std::string line(35, '\xC4');
    const std::string expected_start =
        "\x1b[2J"
        "\x1b[0;37;40m\x1b[1;33m\x1b[1;1HPlayers Current Stats\x1b[0;33;40m"
        "\x1b[2;1H" +
        line +
        "\x1b[1;36m"
        "\x1b[3;1HName         : Mary Jones"
        "\x1b[4;1HMoney       $: 2,500"
        "\x1b[5;1HLast Time In : 11/07/09"
        "\x1b[6;1HPlays Left   : 1"
        "\x1b[0;33;40m\x1b[7;1H" +
        line + "\x1b[1;37m\x1b[8;1HFlipstakes v3.00 Beta Release";
    EXPECT_EQ(bytes.substr(0, expected_start.size()), expected_start);
    std::size_t credit_end = bytes.find("\x1b[0m\r\n\r\n");
    // The test has to stop here when nothing is found: npos + 8 wraps round to 7, and the next
    // line would compare bytes from the start of the screen.
    ASSERT_NE(credit_end, std::string::npos);
    // The sequence searched for is 8 bytes long, four for the colour reset and four for two line
    // ends. Right behind it come the seven bytes of the red colour and the first letter of the
    // prompt.
    EXPECT_EQ(bytes.substr(credit_end + 8, 8), "\x1b[1;31mP");
    // Colours on the sysop's screen: yellow title, brown lines, cyan data.
    EXPECT_EQ(pc::screen.cell(1, 1).attr & 0x0F, 14);
    // The caller is sent colour 33 and the screen holds 6, because ANSI and the PC number their
    // colours differently: ANSI 3 is the PC's 6 (brown) and ANSI 6 its 3 (cyan). Bold adds 8,
    // which gives 14 for the title and 11 for the data.
    EXPECT_EQ(pc::screen.cell(2, 1).attr & 0x0F, 6);
    EXPECT_EQ(pc::screen.cell(4, 1).attr & 0x0F, 11);
    EXPECT_EQ(pc::screen.cell(8, 1).attr & 0x0F, 15);
}

// The write back goes only over this player's own record.
TEST_F(Player, SavePlayerWritesOnlyOverItsOwnRecord) {
    const std::string bob = player_record("Bob Smith", 1, cash_100, feb_1_1991);
    const std::string mary_before = player_record("Mary Jones", 2, cash_100, feb_1_1991);
    const std::string mary_after = player_record("Mary Jones", 1, cash_250, feb_1_1991);
    // A write needs a record number of 1 or more, a file that reaches that record, and the
    // player's name there in whatever case. Failing any of these the file stays as it was: it is
    // not made longer and not created. When they hold, the whole record is replaced, the spelling
    // of the name included.
    const struct {
        const char* what;
        bool file;
        std::string before;
        std::int64_t record_number;
        std::string after;
    } cases[] = {
        {"own record", true, bob + mary_before, 2, bob + mary_after},
        {"name in another case", true, bob + player_record("MARY JONES", 2, cash_100, 1), 2,
         bob + mary_after},
        {"someone else there", true, bob + bob, 2, bob + bob},
        {"file shorter", true, bob, 2, bob},
        {"empty file", true, "", 1, ""},
        {"no record number", true, mary_before, 0, mary_before},
        {"no file", false, "", 2, ""},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(pc.folder() + "/FLIPSTK.DAT");
        if (c.file) pc.put_file("FLIPSTK.DAT", c.before);
        game::game.current_player.name = "Mary Jones";
        game::game.current_player.plays_left = 1;
        game::game.current_player.money = 250;
        game::game.current_player.last_time_in = feb_1_1991;
        // The number is set by hand in place of a login, as if the file had changed since the
        // record was found.
        game::game.record_number = c.record_number;
        game::save_player();
        // An absent file and an empty one both read as an empty string, so whether it exists is
        // checked apart from its contents.
        EXPECT_EQ(pc.has_file("FLIPSTK.DAT"), c.file) << c.what;
        EXPECT_EQ(players(), c.after) << c.what;
    }
}

// A file of 40,000 players: the last is found and written back at its own
// record, past what a 16-bit record number holds.
TEST_F(Player, APlayerAtRecord40000IsSaved) {
    std::string file;
    file.reserve(40000 * game::player_record_size);
    // The loop ends at 39,999, so Mary's record is the 40,000th and starts at byte 39,999 * 45 =
    // 1,799,955.
    for (int i = 1; i < 40000; ++i)
        file += player_record("Player " + std::to_string(i), 1, cash_100, feb_1_1991);
    // The copy is taken before Mary is added, so the last check can tell that none of the other
    // records changed.
    const std::string others = file;
    file += player_record("Mary Jones", 2, cash_100, feb_1_1991);
    pc.put_file("FLIPSTK.DAT", file);

    ASSERT_TRUE(run(game::login_player));
    EXPECT_EQ(game::game.record_number, 40000);
    game::game.current_player.money = 250;
    game::save_player();

    // Comparing the whole file also shows that the record was replaced where it stood and not
    // added again at the end: the login took one of the 2 plays and the save wrote it with the new
    // money.
    EXPECT_EQ(players(), others + player_record("Mary Jones", 1, cash_250, feb_1_1991));
}

}  // namespace
