// Door output: what the caller receives byte for byte, and what the sysop's
// screen shows beside it.
#include "door/output.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// The low four bits of the attribute, brightness bit included, so the result runs from 0 to 15:
// 0x2A gives 10.
std::uint8_t foreground() {
    return pc::screen.attribute() & 0x0F;
}
// Bits 4 to 6 only. Bit 7 is masked off, so the result stays within 0 to 7: 0x2A gives 2.
std::uint8_t background() {
    return (pc::screen.attribute() >> 4) & 0x07;
}

// A door as start-up leaves it: the text window above the status row, the
// caller with ANSI, colours on. Local unless a line is attached.
class DoorOutput : public ::testing::Test {
  protected:
    // Many tests change door::state and do not put it back; they count on this call for their
    // starting state, such as a line count of 1 and local colours 7 on 0.
    void SetUp() override { testpc::start_local_ansi_caller(false); }

    // COM1 connected to a socketpair; the far end is the caller.
    void connect_caller() { testpc::connect_caller(pc, far); }

    // Hands over what has arrived since the last call, so each expectation covers only the bytes
    // sent after the one before it. A bare call throws away bytes a test does not care about.
    std::string received() { return pc.line_received(far); }

    TestPc pc;
    // Stays -1 until connect_caller attaches a line; only then can a test write to it or hang it
    // up.
    int far = -1;
};

TEST_F(DoorOutput, TextGoesToBothSidesAndOnlyWriteLineEndsTheLine) {
    connect_caller();
    door::write_text("Hello");
    door::write_text("");
    door::write_text(", caller");
    EXPECT_EQ(received(), "Hello, caller");
    EXPECT_EQ(TestPc::row(1), "Hello, caller");
    // Thirteen characters from column 1 leave the cursor on column 14.
    EXPECT_EQ(pc::screen.cursor_column(), 14);
    EXPECT_EQ(door::state.line_count, 1);  // write_text never counts

    // The empty line only ends the row that write_text left open, so "Next" lands on row 2. Two
    // line ends take the count from 1 to 3.
    door::write_line("");
    door::write_line("Next");
    EXPECT_EQ(received(), "\r\nNext\r\n");
    EXPECT_EQ(TestPc::row(2), "Next");
    EXPECT_EQ(pc::screen.cursor_row(), 3);
    EXPECT_EQ(pc::screen.cursor_column(), 1);
    EXPECT_EQ(door::state.line_count, 3);
}

// The line end is appended within 255 bytes, on the line and locally.
TEST_F(DoorOutput, WriteLineDropsTheLineEndBytesThatDoNotFit) {
    // Text and line end share 255 bytes. At 253 both CR and LF fit. At 254 only the CR does, which
    // goes back to column 1 of row 4 without moving down. At 255 neither fits: 255 - 3 * 80 = 15
    // characters on row 4 leave the cursor on column 16.
    struct Case {
        std::size_t length;
        std::string line_end;
        int cursor_row, cursor_column;  // after the text, locally
    };
    // 80 columns: 253 bytes end on row 4 column 13, then CR LF.
    const Case cases[] = {{253, "\r\n", 5, 1}, {254, "\r", 4, 1}, {255, "", 4, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        connect_caller();
        // The expected rows are counted from the top of the window, so each length has to start
        // there.
        pc::screen.clear_window();
        std::string text(c.length, 'x');
        door::write_line(text);
        EXPECT_EQ(received(), text + c.line_end);
        EXPECT_EQ(pc::screen.cursor_row(), c.cursor_row);
        EXPECT_EQ(pc::screen.cursor_column(), c.cursor_column);
    }
}

// Without ANSI the caller's copy is still cut, but the sysop's screen always
// moves to a new line.
TEST_F(DoorOutput, PlainCallersLocalCopyKeepsItsLineEnd) {
    // Only the caller's line end varies with the length. The local result is the same for all
    // three, so it is not part of the case.
    struct Case {
        std::size_t length;
        std::string line_end;
    };
    const Case cases[] = {{253, "\r\n"}, {254, "\r"}, {255, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        connect_caller();
        door::state.caller_ansi = false;
        pc::screen.clear_window();
        const std::string text(c.length, 'x');
        door::write_line(text);
        // Shows where each side was left. After 255 characters the caller gets "next" directly
        // behind the text, while locally it starts row 5.
        door::write_text("next");
        EXPECT_EQ(received(), text + c.line_end + "next");
        // Rows 1 to 3 take 240 characters, so row 4 holds the remaining 13, 14 or 15.
        EXPECT_EQ(TestPc::row(4), std::string(c.length - 240, 'x'));
        EXPECT_EQ(TestPc::row(5), "next");
    }
}

TEST_F(DoorOutput, PlainCallerGetsPlainLocalText) {
    connect_caller();
    // The flag changes how the local copy is drawn, not what is sent: the caller still gets the
    // sequence unaltered.
    door::state.caller_ansi = false;
    door::write_line("\x1b[1;31mRed?");
    // Without ANSI the local screen shows the escape byte as its glyph.
    EXPECT_EQ(received(), "\x1b[1;31mRed?\r\n");
    EXPECT_EQ(TestPc::row(1), "\x1b[1;31mRed?");
    EXPECT_EQ(pc::screen.cursor_row(), 2);
}

TEST_F(DoorOutput, AnsiCallerIsRenderedLocallyThroughTheInterpreter) {
    connect_caller();
    door::write_text("\x1b[3;5HX");
    EXPECT_EQ(received(), "\x1b[3;5HX");
    EXPECT_EQ(pc::screen.cell(3, 5).ch, 'X');
    // An empty row 1 shows that the sequence moved the cursor and that none of its characters were
    // drawn.
    EXPECT_EQ(TestPc::row(1), "");
}

TEST_F(DoorOutput, EveryForegroundColourHasItsSequence) {
    // Indexed by the PC colour number, in which blue is 1 and red is 4; ANSI counts red as 1 and
    // blue as 4. So colour 1 is sent as 34 and colour 4 as 31. Colours 8 to 15 repeat the order
    // with 1 for bright in place of 0, and that 0 is what ends an earlier bright colour.
    const char* expected[16] = {"\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m",
                                "\x1b[0;31m", "\x1b[0;35m", "\x1b[0;33m", "\x1b[0;37m",
                                "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
                                "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m"};
    connect_caller();
    for (int colour = 0; colour < 16; ++colour) {
        SCOPED_TRACE(colour);
        door::set_foreground(colour);
        EXPECT_EQ(received(), expected[colour]);
        EXPECT_EQ(foreground(), colour);
        EXPECT_EQ(door::state.local_fore, colour);
    }
}

TEST_F(DoorOutput, EveryBackgroundColourHasItsSequence) {
    // The same swap of red and blue as in the foreground table, on base 40: colour 1 is 44 and
    // colour 4 is 41. There are only eight, as the background has no bright half.
    const char* expected[8] = {"\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m",
                               "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m"};
    connect_caller();
    for (int colour = 0; colour < 8; ++colour) {
        SCOPED_TRACE(colour);
        door::set_background(colour);
        EXPECT_EQ(received(), expected[colour]);
        EXPECT_EQ(background(), colour);
        EXPECT_EQ(door::state.local_back, colour);
    }
}

TEST_F(DoorOutput, WithoutColourCodesColourRequestsChangeNothing) {
    connect_caller();
    door::state.colour_codes = false;
    // A known attribute, 7 on 0, so that any change by the two requests below would show.
    pc::screen.set_attribute(0x07);
    door::set_foreground(12);
    door::set_background(1);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(pc::screen.attribute(), 0x07);
    EXPECT_EQ(door::state.local_fore, 7);
    EXPECT_EQ(door::state.local_back, 0);
}

TEST_F(DoorOutput, MonoKeepsTheLocalColourButTheCallerGetsColours) {
    connect_caller();
    // Turns off only the change to the screen attribute. The requested colours are still recorded
    // in local_fore and local_back, and still sent.
    door::state.local_colour = false;
    pc::screen.set_attribute(0x07);
    door::set_foreground(14);
    door::set_background(4);
    EXPECT_EQ(received(), "\x1b[1;33m\x1b[41m");
    EXPECT_EQ(pc::screen.attribute(), 0x07);
    EXPECT_EQ(door::state.local_fore, 14);
    EXPECT_EQ(door::state.local_back, 4);
}

TEST_F(DoorOutput, RemappedColoursAreShownAndSent) {
    connect_caller();
    // The remapped number replaces the requested one throughout: asking for 4 sends the sequence
    // of 12, shows 12 and records 12.
    door::state.fore_remap[4] = 12;
    door::state.back_remap[1] = 6;
    door::set_foreground(4);
    EXPECT_EQ(received(), "\x1b[1;31m");
    EXPECT_EQ(foreground(), 12);
    EXPECT_EQ(door::state.local_fore, 12);
    door::set_background(1);
    EXPECT_EQ(received(), "\x1b[43m");
    EXPECT_EQ(background(), 6);
}

// A colour outside the tables (a stray FOREGROUND or REMAPFORE value) has no
// sequence: the request is ignored rather than read past the tables.
TEST_F(DoorOutput, ColoursOutsideTheTablesAreIgnored) {
    connect_caller();
    pc::screen.set_attribute(0x07);
    door::set_foreground(16);
    door::set_foreground(-1);
    // The first number past the eight backgrounds, though it would be a valid foreground.
    door::set_background(8);
    // Here the request, 2, is in range and only its remapped value is not, so the range has to be
    // checked after the remap.
    door::state.fore_remap[2] = 200;
    door::set_foreground(2);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(pc::screen.attribute(), 0x07);
    EXPECT_EQ(door::state.local_fore, 7);
}

TEST_F(DoorOutput, LocalColourOperationsOnlyTouchTheLocalScreen) {
    connect_caller();
    door::state.colour_codes = false;  // they do not depend on it
    door::set_local_foreground(10);
    door::set_local_background(2);
    EXPECT_EQ(received(), "");
    // Background 2 in the high half and foreground 10 in the low half make 0x2A.
    EXPECT_EQ(pc::screen.attribute(), 0x2A);
    EXPECT_EQ(door::state.local_fore, 10);
    EXPECT_EQ(door::state.local_back, 2);
    door::state.local_colour = false;
    door::set_local_foreground(4);
    // With local_colour off the screen keeps 0x2A, although the new foreground 4 is recorded.
    EXPECT_EQ(pc::screen.attribute(), 0x2A);
    EXPECT_EQ(door::state.local_fore, 4);
}

TEST_F(DoorOutput, DigitFilterHidesDigitsOnlyLocally) {
    // Digits are hidden only when both on and allowed are set. The ansi field covers both ways of
    // drawing the local copy, which must filter alike.
    struct Case {
        bool on, allowed, ansi;
        const char* shown;
    };
    const Case cases[] = {{true, true, true, "Bet ### ### ok"},
                          {true, true, false, "Bet ### ### ok"},
                          {true, false, true, "Bet 250 250 ok"},
                          {false, true, true, "Bet 250 250 ok"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.on << c.allowed << c.ansi);
        connect_caller();
        pc::screen.clear_window();
        door::state.filter_on = c.on;
        door::state.filter_allowed = c.allowed;
        door::state.caller_ansi = c.ansi;
        // One number goes through write_text and the other through write_line, so both paths are
        // seen to filter.
        door::write_text("Bet 250 ");
        door::write_line("250 ok");
        EXPECT_EQ(received(), "Bet 250 250 ok\r\n");
        EXPECT_EQ(TestPc::row(1), c.shown);
    }
}

// The local screen, every cell of the text window and the cursor.
struct LocalScreen {
    std::vector<pc::Cell> cells;
    int row = 0, column = 0;
};

LocalScreen local_screen() {
    LocalScreen shot;
    // Cells are stored row by row, 80 to a row, so index i is row i / 80 + 1, column i % 80 + 1:
    // index 165 is row 3, column 6. The status row, 25, is left out.
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) shot.cells.push_back(pc::screen.cell(r, c));
    shot.row = pc::screen.cursor_row();
    shot.column = pc::screen.cursor_column();
    return shot;
}

// With the filter on, an ANSI caller's colour and cursor sequences work on
// the local screen as they do without it (the same colours and positions,
// a sequence split between two texts included); only the digits shown as
// text become '#'. The caller gets the same bytes either way.
TEST_F(DoorOutput, DigitFilterHidesShownDigitsAndKeepsThoseOfSequences) {
    struct Case {
        std::vector<std::string> texts;  // written in turn; a trailing "\n" by write_line
        int row;                         // a row of the screen with the filter on...
        std::string shown;               // ...holds this
    };
    // The third case shows 12 and 34 as ####, then one written space and three skipped columns,
    // then ## for 5 and 6. In the fourth, "2;5" belongs to a sequence begun in the text before, so
    // the filter must remember across texts or the cursor would not reach row 12. In the last, the
    // 5 after a stray ESC is text and is hidden, while the quoted 123 is part of a sequence and
    // never appears.
    const Case cases[] = {
        {{"\x1b[1;33m\x1b[2;3HPlayers Current Stats"}, 2, "  Players Current Stats"},
        {{"\x1b[10;5HBet 250"}, 10, "    Bet ###"},
        {{"\x1b[0;36m12\x1b[44m34 \x1b[3C5\x1b[1;31m6\n", "7 left"}, 1, "####    ##"},
        {{"\x1b[1", "2;5H", "x9"}, 12, "    x#"},
        {{"\x1b[3;1H\x1b[7m80 \x1b[0m\x1b[K42"}, 3, "## ##"},
        {{"\x1b"
          "5 after a stray ESC, \x1b[\"123\"p0"},
         1,
         "# after a stray ESC, #"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.front());
        LocalScreen screens[2];
        std::string sent[2];
        // The run without the filter comes first and is the reference for the second. The bool
        // also serves as the index into both arrays.
        for (bool on : {false, true}) {
            connect_caller();
            // Both runs have to begin from the same interpreter state, colour and empty window, or
            // the comparison below would report differences the filter did not cause.
            serial::reset_ansi();
            pc::screen.set_attribute(0x07);
            pc::screen.clear_window();
            door::state.filter_allowed = true;
            door::state.filter_on = on;
            for (const std::string& text : c.texts) {
                // The "\n" is only a marker and is cut off, since write_line adds its own line
                // end.
                if (text.ends_with('\n'))
                    door::write_line(text.substr(0, text.size() - 1));
                else
                    door::write_text(text);
            }
            screens[on] = local_screen();
            sent[on] = received();
            if (on) {
                EXPECT_EQ(TestPc::row(c.row), c.shown);
            }
        }
        EXPECT_EQ(sent[true], sent[false]);
        EXPECT_EQ(screens[true].row, screens[false].row);
        EXPECT_EQ(screens[true].column, screens[false].column);
        // The expected screen is worked out from the unfiltered one: each digit becomes '#', and
        // everything else, including the digit's own colour, stays. This works because the window
        // was cleared, so every digit in it came from the texts.
        for (std::size_t i = 0; i < screens[false].cells.size(); ++i) {
            const pc::Cell plain = screens[false].cells[i];
            const bool digit = plain.ch >= '0' && plain.ch <= '9';
            const pc::Cell hidden{static_cast<std::uint8_t>(digit ? '#' : plain.ch), plain.attr};
            if (screens[true].cells[i] == hidden) continue;
            ADD_FAILURE() << "row " << i / 80 + 1 << ", column " << i % 80 + 1 << " shows "
                          << screens[true].cells[i].ch << " in " << int(screens[true].cells[i].attr)
                          << ", not " << hidden.ch << " in " << int(hidden.attr);
            // One difference is enough to report: a shifted screen could otherwise give up to 1920
            // failures for a single case.
            break;
        }
    }
}

TEST_F(DoorOutput, ClearScreenSendsEscOrFormFeedAndKeepsTheStatusRow) {
    struct Case {
        bool ansi;
        const char* sent;
    };
    const Case cases[] = {{true, "\x1b[2J"}, {false, "\x0c"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        connect_caller();
        door::state.caller_ansi = c.ansi;
        pc::screen.write_at(25, 1, "status", 0x1F);
        pc::screen.write_at(10, 1, "text", 0x07);
        door::state.line_count = 17;
        // A background other than 0 makes the colour used for clearing visible below. Its own
        // sequence is then read and dropped, so that only the clear is compared.
        door::set_background(1);
        received();
        door::clear_screen();
        EXPECT_EQ(received(), c.sent);
        EXPECT_EQ(TestPc::row(10), "");
        // Background 1 with the foreground still at 7.
        EXPECT_EQ(pc::screen.cell(10, 1).attr, 0x17);  // the current local colour
        EXPECT_EQ(TestPc::row(25), "status");
        EXPECT_EQ(pc::screen.cursor_row(), 1);
        EXPECT_EQ(pc::screen.cursor_column(), 1);
        EXPECT_EQ(door::state.line_count, 1);
    }
}

TEST_F(DoorOutput, MoveCursorSendsItsSequenceEvenWithoutAnsi) {
    for (bool ansi : {true, false}) {
        SCOPED_TRACE(ansi);
        connect_caller();
        door::state.caller_ansi = ansi;
        // The arguments are column, then row, but the sequence carries the row first: (10, 5)
        // becomes 5;10.
        door::move_cursor(10, 5);
        EXPECT_EQ(received(), "\x1b[5;10H");
        EXPECT_EQ(pc::screen.cursor_column(), 10);
        EXPECT_EQ(pc::screen.cursor_row(), 5);
        door::move_cursor(80, 24);
        EXPECT_EQ(received(), "\x1b[24;80H");
    }
}

// The prompt "<More>" is six characters wide, so it is erased by six backspaces, six spaces and
// six more backspaces, which leave the cursor where the prompt began. The last colour sent is dark
// cyan, and nothing restores the earlier one.
constexpr const char* more_bytes =
    "\x1b[0;36m<\x1b[1;36mMore\x1b[0;36m>\b\b\b\b\b\b      \b\b\b\b\b\b";

TEST_F(DoorOutput, MorePromptComesAfterEvery23LinesAndIsErased) {
    connect_caller();
    // Sets the line count to 1, so the 22 lines below bring it to 23 without a pause.
    door::clear_screen();
    received();
    std::string expected;
    for (int i = 1; i <= 22; ++i) {
        door::write_line("line");
        expected += "line\r\n";
    }
    EXPECT_EQ(received(), expected);  // no pause yet
    EXPECT_EQ(door::state.line_count, 23);

    // Typed ahead, because the pause happens inside the write_line that follows and takes its key
    // there.
    pc.type(" ");
    door::write_line("line 23");
    EXPECT_EQ(received(), std::string("line 23\r\n") + more_bytes);
    EXPECT_EQ(pc.keys_left(), 0u);
    // The pause starts the count again at 1, which is why the next one also comes with the 23rd
    // line.
    EXPECT_EQ(door::state.line_count, 1);
    EXPECT_EQ(foreground(), 3);      // left cyan
    // The 23 lines fill rows 1 to 23, so the prompt stood on row 24.
    EXPECT_EQ(TestPc::row(24), "");  // erased locally
    EXPECT_EQ(pc::screen.cursor_column(), 1);

    // The next pause is 23 lines later.
    for (int i = 1; i <= 22; ++i) door::write_line("again");
    // None of the lines contains '<', so finding one would mean a prompt came too early.
    EXPECT_EQ(received().find('<'), std::string::npos);
    pc.type("x");
    door::write_line("again");
    EXPECT_EQ(received(), std::string("again\r\n") + more_bytes);
}

TEST_F(DoorOutput, MorePromptTakesTheCallersKeyToo) {
    connect_caller();
    // One line short of a pause, which saves writing 22 lines first.
    door::state.line_count = 23;
    ASSERT_EQ(testpc::write_far(far, "q"), 1);
    door::write_line("last");
    // An exact match, so it also shows that the caller's "q" is not echoed.
    EXPECT_EQ(received(), std::string("last\r\n") + more_bytes);
    door::state.line_count = 23;
    door::state.colour_codes = false;  // a caller without ANSI: no colour codes
    ASSERT_EQ(testpc::write_far(far, "q"), 1);
    door::write_line("last");
    EXPECT_EQ(received(), "last\r\n<More>\b\b\b\b\b\b      \b\b\b\b\b\b");
}

TEST_F(DoorOutput, LocalModeSendsNothingToTheLine) {
    connect_caller();
    door::state.local_mode = true;
    door::write_text("text");
    door::write_line("line");
    door::set_foreground(12);
    door::set_background(1);
    door::move_cursor(3, 3);
    door::clear_screen();
    // Has to come after clear_screen, which sets the count back to 1 and would prevent the pause.
    door::state.line_count = 23;
    pc.type(" ");
    door::write_line("pause");
    EXPECT_EQ(received(), "");
    // The 3 comes from the prompt's dark cyan, which replaced the 12 set earlier.
    EXPECT_EQ(foreground(), 3);  // the local side did happen
    EXPECT_EQ(TestPc::row(1), "pause");
}

TEST_F(DoorOutput, LocalModeIsNotEndedByAMissingCarrier) {
    connect_caller();
    testpc::hang_up_far(far);
    // The carrier is already gone when local mode is switched on, so each call below would end the
    // program if it still looked at the line.
    door::state.local_mode = true;
    int code = pc.run([] {
        door::write_line("still here");
        door::set_foreground(2);
        door::move_cursor(1, 5);
        door::write_text("done");
    });
    // A hang-up also ends with code 0, so the code alone proves little. The absent HANG.TXT and
    // the text on row 5 show that the door ran to the end.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(pc.has_file("HANG.TXT"));
    EXPECT_EQ(TestPc::row(5), "done");
}

// Each operation checks the carrier before it sends: the hang-up ends the
// program before the text is shown.
TEST_F(DoorOutput, LostCarrierEndsTheProgramBeforeSending) {
    const std::function<void()> operations[] = {
        [] { door::write_text("text"); }, [] { door::write_line("line"); },
        [] { door::set_foreground(1); }, [] { door::set_background(1); },
        [] { door::move_cursor(1, 1); }};
    for (const auto& operation : operations) {
        connect_caller();
        testpc::hang_up_far(far);
        // Removes the file left by the previous pass, which would otherwise satisfy the check
        // below for an operation that never wrote one.
        pc::delete_file("HANG.TXT");
        // Stays false only if the operation never comes back; the exit code is 0 in either case.
        bool returned = false;
        int code = pc.run([&] {
            operation();
            returned = true;
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(returned);
        EXPECT_TRUE(pc.has_file("HANG.TXT"));
        serial::line_close();
    }
}

}  // namespace
