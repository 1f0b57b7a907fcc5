// The status row and the time limit on the test PC: the row drawn cell by
// cell, the time counted down on the test clock, the sysop's time keys, the
// end of a call whose time is used up, and the start-up that installs the
// service only with STATUS on.
#include "door/status.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/input.h"
#include "door/startup.h"
#include "door/state.h"
#include "door/sysop_keys.h"
#include "game/flow.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "tests/support/door_setup.h"
#include "tests/support/drop_files.h"
#include "tests/support/key_pacer.h"
#include "tests/support/player_file.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using door::state;
using testpc::TestPc;

constexpr std::uint8_t status_colours = 0x1F;  // STATFORE 15 on STATBACK 1

// count characters of the status row from a column, blanks kept.
std::string status_text(int column, int count) {
    std::string text;
    for (int c = column; c < column + count; ++c)
        text += static_cast<char>(pc::screen.cell(25, c).ch);
    return text;
}

// The column at which a text starts on a row, 0 when it is not there.
int column_of(int row, std::string_view text) {
    const std::size_t at = pc::screen.row_text(row).find(text);
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

// The first row holding the text, 0 when none does.
int row_holding(std::string_view text) {
    for (int r = 1; r <= 25; ++r)
        if (column_of(r, text) != 0) return r;
    return 0;
}

// A local caller Mary Jones at node 3, started at 14:30:00 with ten
// minutes, the real status service and hot keys installed.
class StatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(false);
        pc.clock.set({1991, 3, 5}, {14, 30, 0, 0});
        state.user_first = "MARY";
        state.user_last = "jones";
        state.door_title = "Flipstakes v3.00 BETA-4";
        state.node = 3;
        state.time_allowed = 10;
        door::record_start_time();
        door::set_status_service(door::status_service);
        door::set_hot_key_dispatch(door::hot_key);
    }
    void TearDown() override { testpc::reset_flipstk(); }

    // One wait for a key that is already typed: the service runs on its
    // first poll.
    int wait_for(char key) {
        pc.type(std::string(1, key));
        return door::read_key();
    }

    TestPc pc;
};

// Whether one status service ends the call (the program's end caught).
bool service_ends_the_call() {
    try {
        door::status_service();
    } catch (const pc::ProgramEnd&) {
        return true;
    }
    return false;
}

// The caller's time runs on the forward clock. Whatever the time of day
// does after the start (set back, daylight saving time starting or ending,
// midnight passing), a thirty-minute call shows the time since its start
// and ends exactly 29 minutes in, when fewer than two are left.
TEST(TimeLimit, TheForwardClockDecidesWhateverTheTimeOfDayDoes) {
    constexpr std::int64_t second = 1000, minute = 60 * second, hour = 60 * minute;
    struct Case {
        const char* what;
        pc::Date date;
        pc::TimeOfDay start;
        std::int64_t after;  // forward time from the start to the step
        std::int64_t step;   // how far the time of day jumps then
        door::ElapsedTime elapsed;
        const char* shown;
    } cases[] = {
        // clang-format off
        {"set back 40 s across an hour",  {1991, 3, 5},  {15, 0, 5, 0},   7 * second,  -40 * second,
         {0, 0, 7},  "29:53   "},
        {"set back 40 s across midnight", {1991, 3, 5},  {0, 0, 10, 0},   5 * second,  -40 * second,
         {0, 0, 5},  "29:55   "},
        {"daylight saving time starts",   {1991, 3, 31}, {1, 59, 40, 0},  22 * second, hour,
         {0, 0, 22}, "29:38   "},
        {"daylight saving time ends",     {1991, 9, 29}, {2, 30, 0, 0},   58 * second, -hour,
         {0, 0, 58}, "29:2    "},
        {"midnight passes",               {1991, 3, 5},  {23, 59, 30, 0}, 40 * second, 0,
         {0, 0, 40}, "29:20   "},
        {"nothing happens",               {1991, 3, 5},  {14, 30, 0, 0},  90 * second, 0,
         {0, 1, 30}, "28:30   "},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        testpc::start_local_ansi_caller(false);
        pc.clock.set(c.date, c.start);
        state.time_allowed = 30;
        door::record_start_time();

        pc.clock.advance(c.after);
        pc.clock.step_time_of_day(c.step);
        EXPECT_EQ(door::elapsed_time(), c.elapsed);
        EXPECT_FALSE(service_ends_the_call());
        EXPECT_EQ(status_text(70, 8), c.shown);

        pc.clock.advance(29 * minute - 1 - c.after);
        EXPECT_FALSE(service_ends_the_call()) << "a millisecond before 29 minutes";
        EXPECT_EQ(status_text(70, 8), "1:1     ");
        pc.clock.advance(1);
        EXPECT_TRUE(service_ends_the_call()) << "29 minutes on the forward clock";
        testpc::reset_flipstk();
    }
}

// The first service fills the row in the status colours: the name at
// column 1, "title - Node n" centred (32 bytes from column 24), the time at
// column 70. The window, the colours and the cursor come back as they were;
// the colour is the one the ANSI interpreter set, which the door's own
// colour fields do not know of.
TEST_F(StatusTest, FirstServiceDrawsTheWholeRowAndPutsTheScreenBack) {
    pc::screen.write_at(24, 1, "row 24 stays", 0x07);
    pc::screen.move_cursor(12, 7);
    pc::screen.set_attribute(0x2C);  // as an art file's ESC[1;31;42m leaves it
    state.local_fore = 7;
    state.local_back = 0;

    EXPECT_EQ(wait_for('x'), 'x');

    std::string expected(80, ' ');
    expected.replace(0, 10, "Mary Jones");
    expected.replace(23, 32, "Flipstakes v3.00 BETA-4 - Node 3");
    expected.replace(69, 4, "9:60");
    EXPECT_EQ(status_text(1, 80), expected);
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(pc::screen.cell(25, c).attr, status_colours) << c;
    EXPECT_EQ(TestPc::row(24), "row 24 stays");

    EXPECT_EQ(pc::screen.window(), (pc::Rect{1, 1, 80, 24}));
    EXPECT_EQ(pc::screen.cursor_column(), 12);
    EXPECT_EQ(pc::screen.cursor_row(), 7);
    EXPECT_TRUE(pc::screen.cursor_visible());
    EXPECT_EQ(pc::screen.attribute(), 0x2C);
    EXPECT_EQ(state.local_fore, 7);
    EXPECT_EQ(state.local_back, 0);
    EXPECT_FALSE(state.status_redraw);
}

// Later services rewrite only the time (and the filter): the seconds run
// from 60 down, and the three blanks wipe the longer text before.
TEST_F(StatusTest, TheTimeRunsDownAndTheRestIsDrawnOnce) {
    wait_for('x');
    state.user_first = "Other";
    struct Step {
        int advance_ms;
        const char* shown;
    } steps[] = {{1000, "9:59   "}, {58000, "9:1    "}, {1000, "8:60   "}, {5000, "8:55   "}};
    for (const Step& step : steps) {
        pc.clock.advance(step.advance_ms);
        wait_for('x');
        EXPECT_EQ(status_text(70, 7), step.shown);
    }
    EXPECT_EQ(status_text(1, 10), "Mary Jones");
}

// Each Up adds two minutes, each Down takes two away; the row shows it at
// the next service.
TEST_F(StatusTest, UpAndDownChangeTheLimitByTwoMinutes) {
    struct Case {
        std::vector<std::uint8_t> keys;
        std::int16_t adjust;
        const char* shown;
    } cases[] = {
        {{pc::scan::up}, 2, "11:60"},
        {{pc::scan::up, pc::scan::up, pc::scan::up}, 6, "15:60"},
        {{pc::scan::down}, -2, "7:60 "},
        {{pc::scan::up, pc::scan::down}, 0, "9:60 "},
    };
    for (const Case& c : cases) {
        state.time_adjust = 0;
        for (std::uint8_t key : c.keys) pc.type_extended(key);
        EXPECT_EQ(wait_for('x'), 'x');  // the arrows never reach the program
        EXPECT_EQ(state.time_adjust, c.adjust);
        EXPECT_EQ(door::minutes_left(), 10 + c.adjust);
        wait_for('x');
        EXPECT_EQ(status_text(70, 5), c.shown);
    }
}

// Nine whole minutes into ten, fewer than two are left: the wait that is
// going on ends the call, and the caller is told.
TEST_F(StatusTest, TenMinutesShowAtOnceAndEndTheCallAfterNine) {
    int far = -1;
    testpc::connect_caller(pc, far);
    wait_for('x');
    EXPECT_EQ(status_text(70, 7), "9:60   ");
    EXPECT_EQ(door::minutes_left(), 10);

    EXPECT_EQ(testpc::end_code([] { door::read_key(); }), 0);

    const pc::TimeOfDay now = pc.clock.time_of_day();
    EXPECT_EQ(now.minute, 39);
    EXPECT_LE(now.second, 1);
    EXPECT_EQ(pc.line_received(far), "(*** Time limit exceeded ***)\r\n\r\n");
}

// Five Downs from eleven minutes leave one: the next service ends the call.
TEST_F(StatusTest, FiveDownsFromElevenMinutesEndTheCallAtTheNextService) {
    state.time_allowed = 11;
    for (int i = 0; i < 5; ++i) pc.type_extended(pc::scan::down);
    EXPECT_EQ(wait_for('x'), 'x');
    EXPECT_EQ(door::minutes_left(), 1);
    pc.type("y");
    EXPECT_EQ(testpc::end_code([] { door::read_key(); }), 0);
}

// A time of five digits fills the row to its last cell; the screen does
// not scroll for it.
TEST_F(StatusTest, AFiveDigitTimeReachesColumn80WithoutScrolling) {
    state.time_allowed = 20000;
    pc::screen.write_at(1, 1, "row 1 stays", 0x07);
    wait_for('x');
    EXPECT_EQ(status_text(70, 11), "19999:60   ");
    EXPECT_EQ(TestPc::row(1), "row 1 stays");
    EXPECT_EQ(status_text(1, 10), "Mary Jones");
}

// Time taken away faster than the service ran: the minutes show as the
// unsigned 16-bit number, and the same service ends the call.
TEST_F(StatusTest, ANegativeTimeShowsAs65535AndEndsTheCall) {
    state.time_adjust = -10;
    pc.type("x");
    EXPECT_EQ(testpc::end_code([] { door::read_key(); }), 0);
    // The row itself: the message that follows it may have scrolled it up.
    const int row = row_holding("65535:60");
    ASSERT_NE(row, 0);
    EXPECT_EQ(column_of(row, "65535:60"), 70);
}

// STATUS in the configuration decides whether the start-up installs the
// service at all: without it there is no row and no time limit, however
// long the call.
TEST(StatusStartUp, OnlyWithStatusOnIsThereARowAndATimeLimit) {
    struct Case {
        const char* config;
        bool row;
    } cases[] = {{"STATUS ON\r\n", true}, {"STATUS OFF\r\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        TestPc pc;
        testpc::reset_flipstk();
        pc.clock.set({1991, 3, 5}, {14, 30, 0, 0});
        pc.put_file("STAKZ1.CFG", c.config);
        pc::set_command_line({"/S"});
        door::door_startup("STAKZ1.CFG");
        pc.clock.advance(3 * 60 * 60 * 1000);  // far beyond the 120 minutes
        pc.type("x");
        if (c.row) {
            EXPECT_EQ(testpc::end_code([] { door::read_key(); }), 0);
            EXPECT_NE(row_holding("Arvo Kellenbury"), 0);
        } else {
            EXPECT_EQ(door::read_key(), 'x');
            EXPECT_EQ(TestPc::row(25), "");
        }
        testpc::reset_flipstk();
    }
}

// A whole call whose time runs out at the bet prompt: the drop file gives
// ten minutes, the status row counts them down, and nine minutes in the
// door says so and ends; the returning player's record is as it was
// before the call, since only the game's end saves it.
TEST(TimeLimitInAGame, TheCallEndsAfterNineMinutesAndTheRecordIsAsBefore) {
    TestPc pc;
    testpc::KeyPacer caller{pc};
    testpc::reset_flipstk();
    pc::use_clock(&caller);
    pc.clock.set({1991, 1, 12}, {14, 45, 0, 0});
    pc.put_file("STAKZ1.CFG", "BBSTYPE GAP\r\nBBSFILE DOOR.SYS\r\n");
    pc.put_file("DOOR.SYS", testpc::fixture("DOOR.SYS").set(19, "10").bytes());
    const std::string before =
        testpc::player_record("Anna Carter", 3, std::string("\x88\x00\x00\x00\x00\x16", 6), 142820);
    pc.put_file("FLIPSTK.DAT", before);
    pc.put_file("MONTH.DAT", "1\r\n");
    const int far = pc.attach_line(1);
    caller.type_on_line(far, 1);
    const int welcome = caller.keys("x");
    caller.keys("x");  // the statistics
    pc::set_command_line({"1"});

    EXPECT_EQ(pc.run(game::run_game), 0);
    pc::use_clock(&pc.clock);

    EXPECT_EQ(caller.keys_left(), 0u);
    EXPECT_EQ(caller.at(welcome).text(25, 70, 2), "9:");  // ten minutes, counting down
    EXPECT_EQ(caller.at(welcome).text(25, 1, 11), "Anna Carter");
    const pc::TimeOfDay end = pc.clock.time_of_day();
    EXPECT_EQ(end.minute, 54);  // nine minutes in, and the exit's two seconds
    EXPECT_LE(end.second, 3);
    const std::string line = pc.line_received(far);
    EXPECT_TRUE(line.ends_with("(*** Time limit exceeded ***)\r\n\r\n")) << line;
    EXPECT_EQ(pc.read_file("FLIPSTK.DAT"), before);
}

}  // namespace
