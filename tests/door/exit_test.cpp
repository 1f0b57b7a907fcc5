// The carrier check with its hang-up log, the log's time and date texts,
// and the exit handler's close-down.
#include "door/exit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "door/shell.h"
#include "door/state.h"
#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/line.h"
#include "tests/support/far_end.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using door::state;
using testpc::TestPc;

// The tests drive the global door state, screen and serial line directly, with pc_ as the machine
// beneath them. Only a test that adds the exit handler itself gets the close-down when its program
// ends.
class ExitTest : public ::testing::Test {
  protected:
    void SetUp() override { testpc::reset_flipstk(); }

    // A remote caller on COM1 over the FOSSIL; gives back the line's far end.
    int remote_caller(std::string_view first, std::string_view last) {
        // The line is attached before line_open so that port 0 has something to open. The number
        // returned is the handle that close_far and line_received take later.
        const int far = pc_.attach_line(0);
        state.user_first = first;
        state.user_last = last;
        state.local_mode = false;
        state.line_port = 0;
        state.line_up = serial::line_open(false, 0);
        EXPECT_TRUE(state.line_up);
        return far;
    }

    // Runs check_carrier as a program; ended tells whether it came back.
    int run_check(bool& returned) {
        returned = false;
        // The exit code alone cannot tell the two outcomes apart: a door ended by a lost carrier
        // and a check that came back both give 0. The flag is set after the call, so it stays
        // false when the program ends inside check_carrier.
        return pc_.run([&] {
            door::check_carrier();
            returned = true;
        });
    }

    TestPc pc_;
};

// ---------------------------------------------------------------------------
// Time and date texts

TEST_F(ExitTest, TimeTextWritesTheTwelveHourClock) {
    // Afternoon hours lose 12 and are padded to two places, so 15 gives " 3" and 22 gives "10".
    // Morning hours are not padded (9 gives "9"), midnight stays 0, and noon stays 12 with p.m.
    struct Case {
        int hour, minute, second;
        std::string_view text;
    } cases[] = {
        {15, 7, 9, " 3:07:09 p.m."},   {9, 5, 3, "9:05:03 a.m."},    {0, 0, 0, "0:00:00 a.m."},
        {0, 59, 59, "0:59:59 a.m."},   {11, 10, 0, "11:10:00 a.m."}, {12, 0, 1, "12:00:01 p.m."},
        {13, 30, 45, " 1:30:45 p.m."}, {21, 9, 9, " 9:09:09 p.m."},  {22, 0, 0, "10:00:00 p.m."},
        {23, 59, 58, "11:59:58 p.m."},
    };
    for (const Case& c : cases) {
        // The fourth field is 99 throughout, yet the texts expect the second as set: it is neither
        // shown nor rounded up.
        pc_.clock.set({1991, 3, 5}, {c.hour, c.minute, c.second, 99});
        EXPECT_EQ(door::time_text(), c.text) << c.hour << ":" << c.minute << ":" << c.second;
    }
}

TEST_F(ExitTest, DateTextNamesTheWeekdayAndTheMonth) {
    // The dates cover a year's last day, the first day of 2000 and a leap day; a one-digit day
    // gets no padding.
    struct Case {
        pc::Date date;
        std::string_view text;
    } cases[] = {
        {{1991, 3, 5}, "Tuesday March 5, 1991"},       {{1991, 3, 10}, "Sunday March 10, 1991"},
        {{1999, 12, 31}, "Friday December 31, 1999"},  {{2000, 1, 1}, "Saturday January 1, 2000"},
        {{2024, 2, 29}, "Thursday February 29, 2024"},
    };
    for (const Case& c : cases) {
        pc_.clock.set(c.date, {12, 0, 0, 0});
        EXPECT_EQ(door::date_text(), c.text);
    }
}

// ---------------------------------------------------------------------------
// Carrier check and hang-up log

TEST_F(ExitTest, ALostCarrierIsLoggedAndEndsTheDoor) {
    pc_.clock.set({1991, 3, 5}, {15, 7, 9, 0});
    const int far = remote_caller("Arvo", "Kellenbury");
    // Without this the program would end with no close-down, and the De-Initializing text expected
    // on row 4 would not appear.
    pc::add_exit_handler(door::exit_handler);
    testpc::close_far(far);

    bool returned = true;
    EXPECT_EQ(run_check(returned), 0);

    EXPECT_FALSE(returned);
    EXPECT_EQ(TestPc::row(1), "Carrier Lost!  There goes Alt-H <grin>!");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(TestPc::row(3), "Returning to BBS!");
    EXPECT_EQ(TestPc::row(4), "De-Initializing Fossil Driver.");
    // Two blanks stand before the 3: one follows "at", the other is the padding time_text gives a
    // one-digit afternoon hour.
    EXPECT_EQ(pc_.read_file("HANG.TXT"),
              "Arvo Kellenbury Hung Up On Tuesday March 5, 1991 at  3:07:09 p.m.\r\n");
}

TEST_F(ExitTest, ALaterHangUpIsAppendedAndAnEmptyLastNameLeavesTwoBlanks) {
    const std::string older =
        "Arvo Kellenbury Hung Up On Tuesday March 5, 1991 at  3:07:09 p.m.\r\n";
    pc_.put_file("HANG.TXT", older);
    pc_.clock.set({1991, 3, 6}, {9, 5, 3, 0});
    const int far = remote_caller("Mary", "");
    testpc::close_far(far);

    bool returned = true;
    EXPECT_EQ(run_check(returned), 0);

    EXPECT_FALSE(returned);
    // The blanks on either side of the last name both stay when it is empty. The morning hour is
    // unpadded, so a single blank follows "at".
    EXPECT_EQ(pc_.read_file("HANG.TXT"),
              older + "Mary  Hung Up On Wednesday March 6, 1991 at 9:05:03 a.m.\r\n");
}

TEST_F(ExitTest, AHangUpLogThatCannotBeWrittenIsARunTimeError) {
    // A directory holding the log's name makes opening it for writing fail.
    std::filesystem::create_directory("HANG.TXT");
    const int far = remote_caller("Arvo", "Kellenbury");
    testpc::close_far(far);

    bool returned = true;
    const int code = run_check(returned);

    EXPECT_FALSE(returned);
    // Any nonzero code will do, but row 5 must show the same number that the program ended with.
    EXPECT_NE(code, 0);
    EXPECT_EQ(TestPc::row(4), "The hang-up log HANG.TXT cannot be written.");
    EXPECT_EQ(TestPc::row(5), "Runtime error " + std::to_string(code));
}

TEST_F(ExitTest, APresentCarrierAndLocalModeLetTheDoorGoOn) {
    const int far = remote_caller("Arvo", "Kellenbury");
    bool returned = false;
    EXPECT_EQ(run_check(returned), 0);
    EXPECT_TRUE(returned) << "the carrier is there";

    // The carrier is now gone, so only local mode can keep the second check from ending the door.
    // The log and row 1 are looked at after both runs.
    testpc::close_far(far);
    state.local_mode = true;
    EXPECT_EQ(run_check(returned), 0);
    EXPECT_TRUE(returned) << "local mode never tests the carrier";
    EXPECT_FALSE(pc_.has_file("HANG.TXT"));
    EXPECT_EQ(TestPc::row(1), "");
}

// ---------------------------------------------------------------------------
// Exit handler

TEST_F(ExitTest, ExitHandlerWaitsTwoSecondsAndLeavesAnUnopenedLineAlone) {
    // The wait is measured on the test machine's clock, not in real time.
    const std::int64_t before = pc_.clock.milliseconds();
    door::exit_handler();
    EXPECT_EQ(pc_.clock.milliseconds() - before, 2000);
    EXPECT_EQ(TestPc::row(1), "");
}

TEST_F(ExitTest, ExitHandlerFlushesAndClosesAnOpenFossilLine) {
    const int far = remote_caller("Arvo", "Kellenbury");
    // Nothing reads the far end before the handler runs, so the text must survive the close-down
    // to be found there afterwards.
    serial::line_send("Goodbye!\r\n");

    door::exit_handler();

    EXPECT_EQ(TestPc::row(1), "De-Initializing Fossil Driver.");
    EXPECT_EQ(pc_.line_received(far), "Goodbye!\r\n");
    EXPECT_FALSE(state.line_up);
}

// A shell's re-open the FOSSIL did not answer left the line to the BIOS:
// it is closed down all the same. A line whose first open failed (the
// start-up's stop) is not.
TEST_F(ExitTest, ExitHandlerClosesALineLeftToTheBiosButNotOneNeverOpened) {
    // Both cases reach the handler with line_up false, so that flag alone cannot decide whether to
    // close. What differs is whether the line had been opened once before.
    struct Case {
        bool opened_before_shell;
        std::string_view said;
    } cases[] = {{true, "De-Initializing Fossil Driver."}, {false, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.opened_before_shell);
        const int far = pc_.attach_line(0);
        state.local_mode = false;
        pc::set_fossil_resident(c.opened_before_shell);
        state.line_up = serial::line_open(false, 0);
        ASSERT_EQ(state.line_up, c.opened_before_shell);
        // With the FOSSIL gone, the re-open after the shell fails, which turns line_up false in
        // the first case.
        pc::set_fossil_resident(false);
        if (c.opened_before_shell) door::dos_shell();
        ASSERT_FALSE(state.line_up);
        serial::line_send("Goodbye!");
        // Row 1 must hold only what the handler writes, not what the shell left.
        pc::screen.clear_window();

        door::exit_handler();

        EXPECT_EQ(TestPc::row(1), c.said);
        EXPECT_EQ(pc_.line_received(far), "Goodbye!") << "the BIOS sent it";
        // The handler resets the driver to none only for the line it closed; the line that never
        // opened keeps its driver.
        EXPECT_EQ(serial::line_state.driver == serial::LineDriver::none, c.opened_before_shell);
        // The next case attaches port 0 again and needs it free, with the FOSSIL back in place for
        // later opens.
        serial::line_close();
        pc::disconnect_line(0);
        pc::set_fossil_resident(true);
    }
}

TEST_F(ExitTest, ExitHandlerRestoresTwentyFiveLinesOnlyWithBothFlags) {
    struct Case {
        bool small_font, restore;
        int rows_after;
    } cases[] = {
        {false, false, 50},
        {true, false, 50},
        {false, true, 50},
        {true, true, 25},
    };
    for (const Case& c : cases) {
        // Each case starts from 50 rows again, so a result of 25 can only come from the handler.
        pc::screen.set_font8x8(true);
        state.screen_43_lines = c.small_font;
        state.restore_25_lines = c.restore;
        door::exit_handler();
        EXPECT_EQ(pc::screen.rows(), c.rows_after) << c.small_font << c.restore;
    }
}

}  // namespace
