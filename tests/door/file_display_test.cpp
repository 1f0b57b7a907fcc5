// Showing a file page by page: what the caller receives, the More prompt and
// the caller's answers, pausing and aborting. (Both screens after the
// prompt, the caller's rendered by a terminal emulator, are in
// file_display_screen_test.cpp.)
#include "door/file_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/door/file_display_fixture.h"
#include "tests/support/far_end.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

using namespace showfiletest;

class ShowFile : public ShowFileCall {};

TEST_F(ShowFile, PagesOfTwentyLinesWithThePromptBetween) {
    struct Case {
        int lines;
        int prompts;
    };
    const Case cases[] = {{1, 0}, {20, 0}, {21, 1}, {40, 1}, {41, 2}, {61, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        pc.put_file("LIST.TXT", numbered_lines(1, c.lines));
        for (int p = 0; p < c.prompts; ++p) when("? ", "c");
        std::string before = received();
        door::show_file("LIST.TXT");
        std::string expected = colour_9;
        for (int i = 1; i <= c.lines; i += 20) {
            if (i > 1) expected += prompt;
            expected += shown(i, std::min(i + 19, c.lines));
        }
        expected += colour_9;
        EXPECT_EQ(received().substr(before.size()), expected);
        EXPECT_EQ(next_reaction, reactions.size());
        EXPECT_EQ(pc.keys_left(), 0u);
        EXPECT_EQ(pc::keyboard.waiting(), 0);
    }
}

TEST_F(ShowFile, NonStopShowsTheRestWithoutPrompts) {
    for (const char* answer : {"N", "n"}) {
        SCOPED_TRACE(answer);
        pc.put_file("LIST.TXT", numbered_lines(1, 65));
        when("? ", answer);
        std::string before = received();
        door::show_file("LIST.TXT");
        EXPECT_EQ(received().substr(before.size()),
                  colour_9 + shown(1, 20) + prompt + shown(21, 65) + colour_9);
    }
}

TEST_F(ShowFile, StopEndsTheListingWithColourNine) {
    for (const char* answer : {"S", "s"}) {
        SCOPED_TRACE(answer);
        pc.put_file("LIST.TXT", numbered_lines(1, 30));
        when("? ", answer);
        std::string before = received();
        door::show_file("LIST.TXT");
        EXPECT_EQ(received().substr(before.size()), colour_9 + shown(1, 20) + prompt + colour_9);
    }
}

// Ctrl-K or Ctrl-C, also as the key that ends a Ctrl-S pause, aborts after
// the line being shown: queued output is discarded, an empty line goes
// out, and the colour stays as the file set it.
TEST_F(ShowFile, ControlKAndControlCAbort) {
    for (const char* keys : {"\x03", "\x0b", "\x13\x03"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(keys)));
        pc.put_file("LIST.TXT", "\x1b[1;31mred 1\r\n" + numbered_lines(2, 30));
        when("line 2\n\r", keys);
        std::string before = received();
        door::show_file("LIST.TXT");
        EXPECT_EQ(received().substr(before.size()),
                  colour_9 + "\x1b[1;31mred 1\n\r" + shown(2, 2) + "\r\n");
        EXPECT_EQ(pc::screen.attribute() & 0x0F, 12);  // red, as the file left it
        EXPECT_EQ(pc::keyboard.waiting(), 0);
    }
}

TEST_F(ShowFile, ControlSPausesUntilTheNextKey) {
    pc.put_file("LIST.TXT", numbered_lines(1, 10));
    std::int64_t paused_at = -1;
    std::string at_resume;
    pc::keyboard.set_feeder([&] {
        all += pc.line_received(far);
        if (paused_at < 0 && all.find("line 3\n\r") != std::string::npos) {
            pc::keyboard.stuff("\x13");
            paused_at = pc.clock.milliseconds();
        } else if (paused_at >= 0 && at_resume.empty() &&
                   pc.clock.milliseconds() - paused_at >= 5000) {
            at_resume = all;
            pc::keyboard.stuff("x");
        }
    });
    door::show_file("LIST.TXT");
    all += pc.line_received(far);
    EXPECT_EQ(at_resume, colour_9 + shown(1, 3));        // nothing more during the pause
    EXPECT_EQ(all, colour_9 + shown(1, 10) + colour_9);  // 'x' did not abort
}

// What the caller sends that is no key (telnet's NUL after the CR of Enter,
// Ctrl-A, Ctrl-N) neither stops the listing nor holds it up for a key.
TEST_F(ShowFile, BytesThatAreNoKeyDoNotHoldTheListingUp) {
    using namespace std::string_literals;
    for (const std::string& sent : {"\r\0"s, "\0\0"s, "\x01"s, "\x0e"s, "\r\0\x01\x0e\0"s}) {
        SCOPED_TRACE(testing::PrintToString(sent));
        pc.put_file("LIST.TXT", numbered_lines(1, 5));
        ASSERT_EQ(testpc::write_far(far, sent), static_cast<std::ptrdiff_t>(sent.size()));
        // The bytes arrive while the door waits, as before a listing it does:
        // its first key check then looks at the line, however fast the
        // listing is.
        pc::before_wait();
        const std::string before = received();
        door::show_file("LIST.TXT");
        EXPECT_EQ(received().substr(before.size()), colour_9 + shown(1, 5) + colour_9);
        EXPECT_FALSE(door::key_waiting()) << "every byte sent was taken";
    }
}

TEST_F(ShowFile, EmptyFileShowsNothing) {
    pc.put_file("EMPTY.TXT", "");
    door::show_file("EMPTY.TXT");
    EXPECT_EQ(received(), colour_9 + colour_9);
    EXPECT_EQ(TestPc::row(1), "");
}

TEST_F(ShowFile, MissingFileIsReported) {
    door::show_file("NOPE.TXT");
    EXPECT_EQ(received(), "File (NOPE.TXT) is missing!  Please inform your sysop!\r\n");
    EXPECT_EQ(TestPc::row(1), "File (NOPE.TXT) is missing!  Please inform your sysop!");
}

TEST_F(ShowFile, FileBytesReachTheCallerUnchanged) {
    pc.put_file("ART.ANS", "\x1b[2J\x1b[1;33m\xdb\xdb\x1b[5;10HX\r\nplain\ttab\r\n");
    door::show_file("ART.ANS");
    EXPECT_EQ(received(),
              colour_9 + "\x1b[2J\x1b[1;33m\xdb\xdb\x1b[5;10HX\n\rplain\ttab\n\r" + colour_9);
    EXPECT_EQ(pc::screen.cell(1, 1), (pc::Cell{0xdb, 0x0e}));  // rendered locally
    EXPECT_EQ(pc::screen.cell(5, 10).ch, 'X');
}

// A line that fills the 255 bytes still ends: the next line starts on a line
// of its own.
TEST_F(ShowFile, LongestLineStillGetsItsLineEnd) {
    pc.put_file("LONG.TXT", std::string(255, 'x') + "\r\nnext\r\n");
    door::show_file("LONG.TXT");
    EXPECT_EQ(received(), colour_9 + std::string(255, 'x') + "\n\rnext\n\r" + colour_9);
}

// What both screens get from a listing is what writing each line and then
// its line end as texts of their own gives: for a caller with ANSI and one
// without, with the sysop's digit filter on and off, with sequences split
// over line ends, blanks, tabs and lines of 254 and 255 bytes.
TEST_F(ShowFile, BothScreensGetWhatEachLineAndItsEndWrittenApartGive) {
    const std::vector<std::string> lines = {
        "\x1b[2J\x1b[1;33m\xdb\xdb 12 \x1b[5;10HX   y",
        "plain\ttab and  blanks 0123456789",
        "split \x1b[1;3",
        "2mgreen\x1b",
        "[K after",
        std::string(254, 'a') + "\r",
        std::string(255, 'b'),
        std::string(100, ' ') + "wrapped 42",
        "\x1b[s\x1b[10;70Hsaved\x1b[u back",
    };
    std::string file;
    for (const std::string& line : lines) file += line + "\r\n";
    pc.put_file("MIXED.ANS", file);
    struct Screens {
        std::vector<pc::Cell> cells;
        int column, row;
        std::string caller;
    };
    const auto screens = [this](const std::string& before) {
        Screens s{{},
                  pc::screen.cursor_column(),
                  pc::screen.cursor_row(),
                  received().substr(before.size())};
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                s.cells.push_back(pc::screen.cell(row, column));
        return s;
    };
    const auto start = [] {
        pc::screen.reset();
        pc::screen.set_window(1, 1, 80, 24);
        serial::reset_ansi();
    };
    for (const bool ansi : {true, false}) {
        for (const bool filter : {false, true}) {
            SCOPED_TRACE(std::string(ansi ? "ANSI" : "no ANSI") + (filter ? ", filter" : ""));
            door::state.caller_ansi = ansi;
            door::state.filter_on = door::state.filter_allowed = filter;
            start();
            std::string before = received();
            door::show_file("MIXED.ANS");
            const Screens listed = screens(before);

            start();
            before = received();
            door::set_foreground(9);
            for (const std::string& line : lines) {
                door::write_text(line);
                door::write_text("\n\r");
            }
            door::set_foreground(9);
            const Screens apart = screens(before);
            EXPECT_EQ(listed.caller, apart.caller);
            EXPECT_EQ(listed.cells, apart.cells);
            EXPECT_EQ(listed.column, apart.column);
            EXPECT_EQ(listed.row, apart.row);
        }
    }
}

TEST_F(ShowFile, LocalModeShowsOnlyLocally) {
    door::state.local_mode = true;
    pc.put_file("LIST.TXT", numbered_lines(1, 2));
    door::show_file("LIST.TXT");
    EXPECT_EQ(received(), "");
    EXPECT_EQ(TestPc::row(1), "line 1");
    EXPECT_EQ(TestPc::row(2), "line 2");
}

}  // namespace
