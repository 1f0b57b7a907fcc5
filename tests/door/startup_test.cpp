// The door's start-up run whole on the test PC: the local logons, the help
// banner, remote starts with and without a line, and the stops on the way.
// (A device opened by its path, and signals, are in
// startup_system_test.cpp.)
#include "door/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "door/input.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/com/line_device.h"
#include "pc/com/uart.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/door/startup_fixture.h"
#include "tests/support/drop_files.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

// The line the door names when COMDEVICE is a device that does not exist,
// with the reason in the system's own words.
std::string missing_line(int com) {
    pc::LineDevices probe;
    const std::string reason = probe.open(0, "no-such-line").reason;
    EXPECT_FALSE(reason.empty());
    return "COM" + std::to_string(com) + " is no-such-line: " + reason;
}

using door::state;
using testpc::TestPc;

// Adds nothing of its own; it gives the tests here a short suite name. In the tests, config writes
// the settings, keys are typed ahead, and start then runs the start-up through to the program's
// end and returns the exit code.
class StartupTest : public startuptest::StartupCall {};

// ---------------------------------------------------------------------------
// Local logons

TEST_F(StartupTest, LocalLogonAsksForBothNamesAndGivesTwoHours) {
    config("MAXTIME 30");
    pc_.clock.set({1991, 3, 5}, {15, 7, 9, 50});
    // Both names have to be queued before the start, because start returns only when the run is
    // over. The capitals are mixed to show the recasing: each word gets one capital, and the
    // apostrophe does not begin a new word, so "o'NEIL" is stored as "O'neil".
    pc_.type("mARY ann\r");
    pc_.type("o'NEIL\r");

    EXPECT_EQ(start({"/L"}), 0);

    EXPECT_EQ(TestPc::row(1), "Local mode operation enabled.");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(TestPc::row(3), "Please enter your first name:");
    // The screen echoes the keys exactly as typed; the recasing shows only in the stored names
    // checked below.
    EXPECT_EQ(TestPc::row(4), ">mARY ann");
    EXPECT_EQ(TestPc::row(5), "Please enter your last name:");
    EXPECT_EQ(TestPc::row(6), ">o'NEIL");
    EXPECT_EQ(TestPc::row(7), "");

    EXPECT_EQ(state.user_first, "Mary Ann");
    EXPECT_EQ(state.user_last, "O'neil");
    EXPECT_TRUE(state.local_mode);
    EXPECT_TRUE(state.caller_ansi);
    EXPECT_TRUE(state.colour_codes);
    EXPECT_EQ(state.time_allowed, 120);  // MAXTIME is for remote callers
    EXPECT_FALSE(state.line_up);
    EXPECT_EQ(state.line_port, 0);
    // The four parts of the clock set above are all different, so a start time stored in the wrong
    // field would fail here.
    EXPECT_EQ(state.start_hour, 15);
    EXPECT_EQ(state.start_minute, 7);
    EXPECT_EQ(state.start_second, 9);
    EXPECT_EQ(state.start_hundredth, 50);
    EXPECT_EQ(state.line_count, 1);
    EXPECT_EQ(state.time_adjust, 0);
    EXPECT_EQ(state.time_out_threshold, 2);
    EXPECT_TRUE(state.stacking_allowed);
}

TEST_F(StartupTest, LocalLogonKeepsThirtyCharactersOfAName) {
    config("");
    // This is 39 characters, blanks included. Two words of ten with their blanks take 22, which
    // leaves eight for the third, so the kept name ends in "Uvwxyzab". The bare Enter after it
    // shows that an empty last name is accepted and not asked for again.
    pc_.type("abcdefghij klmnopqrst uvwxyzabcd EFGHIJ\r");
    pc_.type("\r");

    EXPECT_EQ(start({"/l"}), 0);

    EXPECT_EQ(state.user_first, "Abcdefghij Klmnopqrst Uvwxyzab");
    EXPECT_EQ(state.user_last, "");
    EXPECT_TRUE(state.local_mode);
}

// The names are typed at the sysop's own keyboard: accented letters stay,
// cursor keys type nothing, and a hot key is not looked at.
TEST_F(StartupTest, LocalLogonNamesKeepAccentsAndIgnoreCursorKeys) {
    config("");
    // The door's key reader would hand these keys on as 'K' and ';'.
    door::set_hot_key_dispatch([](std::uint8_t scan) -> std::uint8_t {
        // Fails the test without throwing, and the returned scan code passes the key on as an
        // unused one, so the start-up can still run to its end and the later checks still report.
        ADD_FAILURE() << "a hot key ran inside the name prompt";
        return scan;
    });
    pc_.type("jos\x82");
    pc_.type_extended(pc::scan::left);
    pc_.type("\r");
    // The escape is octal because a hex one would run on: in "\x9ABERALL" the letters B and E are
    // hex digits too and would become part of the number. Above, \x82 ends its string, so hex
    // works there.
    pc_.type("\232BERALL");  // Ü
    pc_.type_extended(pc::scan::f1);
    pc_.type("\r");

    EXPECT_EQ(start({"/L"}), 0);
    // The handler is set for the whole program, not for this test object, so it is taken out again
    // before the checks.
    door::set_hot_key_dispatch(nullptr);

    EXPECT_EQ(TestPc::row(4), ">jos\x82");
    EXPECT_EQ(TestPc::row(6), ">\232BERALL");
    EXPECT_EQ(state.user_first.str(), "Jos\x82");
    // The accented byte is stored unchanged and does not use up the capital: the B after it stays
    // a capital and the rest goes to lower case.
    EXPECT_EQ(state.user_last.str(), "\232Berall");
}

TEST_F(StartupTest, SysopLogonTakesTheConfiguredName) {
    for (std::string option : {"/S", "/s"}) {
        SCOPED_TRACE(option);
        door::reset_state();
        // SYSOPLAST has two words to show that the name ends at the blank: "mc DONALD" gives "mc"
        // on the screen and "Mc" in the state.
        config("SYSOPFIRST jOHN\nSYSOPLAST mc DONALD\nMAXTIME 30\nFOREGROUND 14\nBACKGROUND 1");
        // From here to the typed-ahead keys the state is filled with leftovers on purpose. The
        // checks after the start then prove that the start-up itself clears these fields; on a
        // freshly reset state some of them could pass without any work being done.
        state.node = 5;
        state.pushed_key = 'x';
        state.stacked_commands = "B;100";
        state.filter_on = state.filter_shown = true;
        state.status_redraw = false;
        state.door_title = "Something else";
        pc::keyboard.stuff("typed ahead");

        EXPECT_EQ(start({option}), 0);

        EXPECT_EQ(TestPc::row(1), "Local mode operation enabled.");
        EXPECT_EQ(TestPc::row(2), "");
        EXPECT_EQ(TestPc::row(3), "Sysop Fast-Logon. Assuming user name of : jOHN mc");
        EXPECT_EQ(state.user_first, "John");
        EXPECT_EQ(state.user_last, "Mc");
        EXPECT_EQ(state.time_allowed, 120);
        EXPECT_TRUE(state.local_mode);
        EXPECT_EQ(pc::keyboard.waiting(), 0) << "keys typed ahead are flushed";

        EXPECT_EQ(state.node, 0);
        EXPECT_EQ(state.pushed_key, 0);
        EXPECT_EQ(state.stacked_commands, "");
        EXPECT_FALSE(state.filter_on);
        EXPECT_FALSE(state.filter_shown);
        EXPECT_TRUE(state.status_redraw);
        EXPECT_EQ(state.door_title, "Latch Works");

        EXPECT_EQ(state.local_fore, 14);
        EXPECT_EQ(state.local_back, 1);
        // The attribute holds the background in the high four bits and the foreground in the low
        // four: 1 * 16 + 14 = 0x1E. The window stops at row 24, which keeps text from scrolling
        // over row 25.
        EXPECT_EQ(pc::screen.attribute(), 0x1E);
        EXPECT_EQ(pc::screen.window(), (pc::Rect{1, 1, 80, 24}));
        EXPECT_FALSE(pc::screen.blink()) << "bright backgrounds show";
        EXPECT_EQ(pc::screen.frame_chars().upper_left, 218);
    }
}

// The same colours give attribute 0x1E in the test above; with MONO the screen stays at 0x07, grey
// on black, although both numbers are still stored in the state.
TEST_F(StartupTest, MonoKeepsTheLocalColourButRecordsIt) {
    config("MONO\nFOREGROUND 14\nBACKGROUND 1");
    EXPECT_EQ(start({"/S"}), 0);
    EXPECT_EQ(state.local_fore, 14);
    EXPECT_EQ(state.local_back, 1);
    EXPECT_EQ(pc::screen.attribute(), 0x07);
}

// ---------------------------------------------------------------------------
// The small-font screen

TEST_F(StartupTest, FortyThreeLinesGivesFiftyRowsAndTheWindowAboveTheLast) {
    config("43LINE");
    EXPECT_EQ(start({"/S"}), 0);
    EXPECT_EQ(state.screen_rows, 50);
    // The window is one row shorter than the screen, 50 - 1 = 49, just as it is 24 of 25 rows in
    // the normal mode.
    EXPECT_EQ(pc::screen.window(), (pc::Rect{1, 1, 80, 49}));
    EXPECT_EQ(pc::screen.rows(), 50) << "without 23EXIT the screen stays small";
}

// Each flag is tried alone, since either one is enough to bring the 25 rows back.
TEST_F(StartupTest, TwentyFiveLinesAreRestoredAtTheEndWithBothFlags) {
    for (std::string_view restore : {"23EXIT", "25EXIT"}) {
        SCOPED_TRACE(restore);
        door::reset_state();
        config("43LINE\n" + std::string(restore));
        int rows_while_running = 0;
        pc::set_command_line({"/S"});
        // The program is run by hand here because the small font has to be seen between the
        // start-up and the program's end; after run returns, the rows are already restored.
        int code = pc_.run([&] {
            door::door_startup("STAKZ1.CFG");
            rows_while_running = pc::screen.rows();
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(rows_while_running, 50);
        EXPECT_EQ(pc::screen.rows(), 25);
    }
}

// ---------------------------------------------------------------------------
// The help banner

TEST_F(StartupTest, HelpBannerShowsTheSwitchesInAFramedWindow) {
    for (std::string option : {"?", "/?"}) {
        SCOPED_TRACE(option);
        door::reset_state();
        config("");
        pc::keyboard.stuff("xyz");

        EXPECT_EQ(start({option}), 0);

        const std::uint8_t frame = 0x1F;
        // The window covers rows 1 to 23 over the full width, drawn with single-line box
        // characters. 0x1F is white (15) on blue (1). Corners, edges and one inside cell are
        // sampled, and row 24 must still have the plain 0x07.
        EXPECT_EQ(pc::screen.cell(1, 1), (pc::Cell{218, frame}));
        EXPECT_EQ(pc::screen.cell(1, 40), (pc::Cell{196, frame}));
        EXPECT_EQ(pc::screen.cell(1, 80), (pc::Cell{191, frame}));
        EXPECT_EQ(pc::screen.cell(12, 1), (pc::Cell{179, frame}));
        EXPECT_EQ(pc::screen.cell(12, 80), (pc::Cell{179, frame}));
        EXPECT_EQ(pc::screen.cell(23, 1), (pc::Cell{192, frame}));
        EXPECT_EQ(pc::screen.cell(23, 80), (pc::Cell{217, frame}));
        EXPECT_EQ(pc::screen.cell(12, 40), (pc::Cell{' ', frame}));
        EXPECT_EQ(pc::screen.cell(24, 1), (pc::Cell{' ', 0x07})) << "below the window";

        // Each line centred on column 40: it starts at 40 - length / 2.
        struct Line {
            int row;
            std::string_view text;
            std::uint8_t attr;
        } lines[] = {
            {5, "//-- Latch Works --\\\\", 0x1B},
            {7, "/L Local Mode", 0x1A},
            {8, "/S Sysop Fast-Logon", 0x1A},
            {22, "Latch Works", 0x1E},
        };
        for (const Line& l : lines) {
            // The size is cast before the division so that the sum stays in signed numbers. "/L
            // Local Mode" has 13 characters, 13 / 2 is 6, and it starts at column 34; the 21
            // characters of the title line start at column 30.
            const int column = 40 - static_cast<int>(l.text.size()) / 2;
            EXPECT_EQ(
                TestPc::row(l.row).substr(static_cast<std::size_t>(column - 1), l.text.size()),
                l.text);
            EXPECT_EQ(pc::screen.cell(l.row, column), (pc::Cell{std::uint8_t(l.text[0]), l.attr}));
            // The blank just before the text, in the frame's colour, shows that the line really
            // begins at this column and is not the tail of a longer one.
            EXPECT_EQ(pc::screen.cell(l.row, column - 1), (pc::Cell{' ', frame}));
        }
        EXPECT_EQ(pc::screen.cell(2, 40).attr, 0x1E);
        EXPECT_NE(pc::screen.cell(2, 40).ch, ' ') << "the banner line runs over the centre";

        EXPECT_EQ(pc::screen.screen_cursor_row(), 23);
        EXPECT_EQ(pc::screen.screen_cursor_column(), 1);
        EXPECT_EQ(pc::keyboard.waiting(), 0);
        EXPECT_FALSE(state.stacking_allowed) << "the banner ends the start-up";
    }
}

// ---------------------------------------------------------------------------
// Stops

TEST_F(StartupTest, AMissingConfigurationStopsWithItsNameAfterTheExitWait) {
    // No configuration is written before this start. The check on local_mode at the end shows that
    // the stop comes before /L takes effect, and no name prompt waits for keys.
    EXPECT_EQ(start({"/L"}), 0);
    EXPECT_EQ(TestPc::row(1), "Unable To Open STAKZ1.CFG!");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(pc_.clock.milliseconds(), 2000) << "the exit handler waited 2 seconds";
    EXPECT_FALSE(state.local_mode);
}

// All four argument lists must lead to the same remote start: the switch in either case, a plain
// number, and nothing at all, which is the empty list at the end.
TEST_F(StartupTest, ARemoteStartWithoutADriverStops) {
    for (auto arguments : std::vector<std::vector<std::string>>{{"/M"}, {"/m"}, {"1"}, {}}) {
        SCOPED_TRACE(arguments.empty() ? "no arguments" : arguments[0]);
        door::reset_state();
        config("MAXTIME 45\nCOMPORT 2\nCOMDEVICE no-such-line");

        EXPECT_EQ(start(arguments), 0);

        // The device that could not be opened is named, with the reason,
        // before the driver's message.
        EXPECT_EQ(TestPc::row(1), missing_line(2));
        EXPECT_EQ(TestPc::row(2), "Fossil Driver Not Installed.  Aborting Program!");
        // row_of gives 0 when no row holds the text. The closing message belongs to a line that
        // was opened, so finding it here would mean the start had got too far.
        EXPECT_EQ(row_of("De-Initializing Fossil Driver."), 0) << "no line was opened";
        // Over the FOSSIL the port is counted from 0, so COMPORT 2 is stored as 1.
        EXPECT_EQ(state.line_port, 1);
        EXPECT_FALSE(state.line_up);
        EXPECT_FALSE(state.local_mode);
        EXPECT_TRUE(state.caller_ansi);
        EXPECT_TRUE(state.colour_codes);
        EXPECT_EQ(state.caller_baud, 0);
        EXPECT_EQ(state.time_allowed, 45);
        EXPECT_EQ(state.user_first, "");
        EXPECT_EQ(state.user_last, "");
        EXPECT_FALSE(state.stacking_allowed);
    }
}

TEST_F(StartupTest, TheBuiltInDriverReportsItsOwnInstallError) {
    config("INTERNAL\nCOMPORT 2");
    EXPECT_EQ(start({"/M"}), 0);
    EXPECT_NE(row_of("com_install error: code = 2"), 0);
    EXPECT_EQ(row_of("Fossil Driver Not Installed.  Aborting Program!"), 0);
    // The built-in driver keeps the COM number as configured, so the same COMPORT 2 that is stored
    // as 1 for the FOSSIL stays 2 here. Code that uses line_port has to know which driver is in
    // use.
    EXPECT_EQ(state.line_port, 2);
    EXPECT_FALSE(state.line_up);
}

// The built-in driver sets the locked rate, or the caller's; a start with
// neither (no drop file) leaves the port at the rate it had (the divisor
// for 9600 that the BIOS left), never at the slowest divisor.
TEST_F(StartupTest, TheBuiltInDriverKeepsThePortsRateWhenNoneIsKnown) {
    // The UART divides 115200 by the divisor: 115200 / 12 is 9600, the rate left on the port, and
    // 115200 / 6 is the locked 19200.
    struct Case {
        std::string_view config;
        std::uint16_t divisor;
    } cases[] = {{"INTERNAL", 12}, {"INTERNAL\nLOCKED 19200", 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        door::reset_state();
        pc::reset_lines();
        config(c.config);
        pc_.attach_line(0);

        EXPECT_EQ(start({"/M"}), 0);

        EXPECT_EQ(state.caller_baud, 0);
        EXPECT_EQ(pc::probe_uart(0).divisor, c.divisor);
    }
}

// ---------------------------------------------------------------------------
// A remote start over the FOSSIL

TEST_F(StartupTest, ARemoteStartOpensTheLineAndSendsTheDefaultColours) {
    config("LOCKED 19200\nFOREGROUND 14\nBACKGROUND 1");
    // The line must be attached before the program runs, or the start-up would find no device to
    // open. far is the caller's end, from which the sent bytes are read afterwards.
    const int far = pc_.attach_line(0);
    bool line_up = false;
    pc::set_command_line({"/M"});

    int code = pc_.run([&] {
        door::door_startup("STAKZ1.CFG");
        // Copied while the program still runs, because its end closes the driver, as the third row
        // below shows.
        line_up = state.line_up;
    });

    EXPECT_EQ(code, 0);
    EXPECT_TRUE(line_up);
    EXPECT_EQ(TestPc::row(1), "Fossil Initialized, Setting Baud Rate.");
    EXPECT_EQ(TestPc::row(2), "Setting Locked Baud Rate To: 19200");
    EXPECT_EQ(TestPc::row(3), "De-Initializing Fossil Driver.");
    // PC and ANSI colour numbers swap the bits for red and blue. Foreground 14 is bright (8) plus
    // 6, which is ANSI 3, hence 1;33; background 1 is ANSI 4, hence 44.
    EXPECT_EQ(pc_.line_received(far), "\x1b[1;33m\x1b[44m");
    EXPECT_EQ(state.line_port, 0);
    EXPECT_TRUE(state.stacking_allowed);
}

TEST_F(StartupTest, AnUnlockedLineSaysNothingAboutTheRate) {
    config("");
    const int far = pc_.attach_line(0);
    EXPECT_EQ(start({"/M"}), 0);
    EXPECT_EQ(TestPc::row(1), "Fossil Initialized, Setting Baud Rate.");
    EXPECT_EQ(TestPc::row(2), "De-Initializing Fossil Driver.");
    // With no colours configured the caller gets 7 on 0: not bright and white, 0;37, on black, 40.
    EXPECT_EQ(pc_.line_received(far), "\x1b[0;37m\x1b[40m");
}

// ---------------------------------------------------------------------------
// A BBSTYPE the door does not read

// A remote start whose BBSTYPE word names no BBS type says so on the first
// line and goes on without a drop file, through every way the line opens
// or fails. The line is COM1 (a socketpair where it opens). An empty word,
// a known word on the last line, and a start that reads no drop file
// anyway have nothing to say.
TEST_F(StartupTest, AnUnknownBbsTypeIsNamedAndTheStartGoesOn) {
    const std::string gap_note =
        "BBSTYPE gap is not a BBS type this door reads; no drop file is read";
    // The rows are compared from row 1 down, and rows after the listed ones are not looked at. The
    // last two cases put a known and an unknown word in either order: both go on to the missing
    // drop file, so an unknown word neither blocks a known one nor cancels it.
    struct Case {
        std::string config;
        std::string argument;
        bool line;
        std::vector<std::string> rows;
        bool started;  // the start-up ran to its end
    } cases[] = {
        // clang-format off
        {"BBSTYPE gap", "1", true,
         {gap_note, "Fossil Initialized, Setting Baud Rate.", "De-Initializing Fossil Driver."},
         true},
        {"BBSTYPE WILDCT", "1", true,
         {"BBSTYPE WILDCT is not a BBS type this door reads; no drop file is read",
          "Fossil Initialized, Setting Baud Rate."},
         true},
        {"BBSTYPE gap\nBBSTYPE", "1", true, {gap_note}, true},
        {"BBSTYPE gap\nCOMDEVICE no-such-line", "1", false,
         {gap_note, missing_line(1),
          "Fossil Driver Not Installed.  Aborting Program!"},
         false},
        {"BBSTYPE gap\nINTERNAL\nCOMPORT 2\nCOMDEVICE no-such-line", "1", false,
         {gap_note, missing_line(2),
          "com_install error: code = 2"},
         false},
        {"BBSTYPE", "1", true, {"Fossil Initialized, Setting Baud Rate."}, true},
        {"BBSTYPE gap", "/M", true, {"Fossil Initialized, Setting Baud Rate."}, true},
        {"BBSTYPE gap\nBBSTYPE GAP\nBBSFILE NONE.SYS", "1", false,
         {"Error Accessing NONE.SYS!", ""}, false},
        {"BBSTYPE GAP\nBBSTYPE gap\nBBSFILE NONE.SYS", "1", false,
         {"Error Accessing NONE.SYS!", ""}, false},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config + " with " + c.argument);
        door::reset_state();
        pc::reset_lines();
        config(c.config);
        // Without an attached line the cases either name a missing device or stop at the drop file
        // before a line matters.
        if (c.line) pc_.attach_line(0);

        EXPECT_EQ(start({c.argument}), 0);

        for (std::size_t i = 0; i < c.rows.size(); ++i)
            EXPECT_EQ(TestPc::row(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
        EXPECT_EQ(state.stacking_allowed, c.started);
        if (c.started) {
            EXPECT_EQ(state.user_first, "");
            // None of these configurations sets MAXTIME, so 60 is the value the start-up falls
            // back on.
            EXPECT_EQ(state.time_allowed, 60) << "MAXTIME, with no drop file";
        }
    }
}

}  // namespace
