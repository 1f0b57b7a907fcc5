// The local ANSI interpreter: bytes in, cells, attribute and cursor out, in
// the text window the door uses (rows 1-24; row 25 is the status row).
#include "serial/ansi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"
#include "tests/support/cell_print.h"
#include "tests/support/program_reset.h"

namespace {

using pc::Cell;
using pc::screen;
using serial::ansi;

// The cursor as (column, row), relative to the window.
using Pos = std::pair<int, int>;

Pos cursor() {
    return {screen.cursor_column(), screen.cursor_row()};
}

void feed(std::string_view bytes) {
    serial::ansi_write(bytes);
}

// The same bytes, one ansi_put_char each (the path without batching).
void feed_each(std::string_view bytes) {
    for (char c : bytes) serial::ansi_put_char(static_cast<std::uint8_t>(c));
}

Cell cell(int row, int column) {
    return screen.cell(row, column);
}

// A row of the screen as text (screen coordinates), from a column on.
std::string text(int row, int column, int count) {
    return std::string(screen.row_text(row).substr(column - 1, count));
}

std::string blanks(int count) {
    return std::string(count, ' ');
}

// A row of one letter: 'a' for row 1, 'b' for row 2, ...
std::string letters(int row) {
    return std::string(80, static_cast<char>('a' + row - 1));
}

// Rows 1-25 of the screen filled with their letters in attribute 07h.
void paint_letters() {
    for (int row = 1; row <= 25; ++row) screen.fill(row, 1, 80, 'a' + row - 1, 0x07);
}

// Everything the interpreter can change, to hold two runs against each
// other.
struct Picture {
    std::vector<Cell> cells;
    Pos cursor;
    std::uint8_t attr;
    std::uint8_t state;
    bool reverse;
    int mode;
    friend bool operator==(const Picture&, const Picture&) = default;
};

Picture picture() {
    Picture p;
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) p.cells.push_back(cell(row, column));
    p.cursor = cursor();
    p.attr = screen.attribute();
    p.state = ansi.ansi_state;
    p.reverse = ansi.ansi_reverse;
    p.mode = screen.text_mode();
    return p;
}

// A door's screen: a fresh PC, the interpreter at its start, the window
// above the status row, and a test clock so that the bell's waits cost no
// time.
class Ansi : public ::testing::Test {
  protected:
    void SetUp() override { start(); }
    void TearDown() override { pc::use_clock(nullptr); }

    void start() {
        pc::reset_pc();
        testpc::reset_flipstk();
        pc::use_clock(&clock);
        screen.set_window(1, 1, 80, 24);
    }

    pc::TestClock clock;
};

// --- Parser states ------------------------------------------------------

struct StateCase {
    std::string_view input;
    std::uint8_t state;
    std::string_view shown;  // what row 1 shows from column 1 afterwards
};

TEST_F(Ansi, EachStateGoesWhereItsTableSays) {
    const StateCase cases[] = {
        {"", serial::ansi_text, ""},
        {"\033", serial::ansi_escape, ""},
        {"\033[", serial::ansi_bracket, ""},
        {"\033[=", serial::ansi_want_parameter, ""},
        {"\033[?", serial::ansi_want_parameter, ""},
        {"\033[;", serial::ansi_want_parameter, ""},
        {"\033[=;", serial::ansi_want_parameter, ""},
        {"\033[1", serial::ansi_number, ""},
        {"\033[=1", serial::ansi_number, ""},
        {"\033[;1", serial::ansi_number, ""},
        {"\033[12;", serial::ansi_after_parameter, ""},
        {"\033[12;3", serial::ansi_number, ""},
        {"\033[\"", serial::ansi_quoted, ""},
        {"\033['", serial::ansi_quoted, ""},
        {"\033[\"ab'", serial::ansi_quoted, ""},  // the other quote does not close
        {"\033['ab\"", serial::ansi_quoted, ""},
        {"\033[\"ab\"", serial::ansi_after_parameter, ""},
        {"\033['ab'", serial::ansi_after_parameter, ""},
        {"\033[\"a\";", serial::ansi_want_parameter, ""},
        {"\033[\"a\"1", serial::ansi_number, ""},
        {"\033[1;\"a\"", serial::ansi_after_parameter, ""},
        {"\033[\"a\"\"b\"", serial::ansi_after_parameter, ""},
        // A private marker only right after the bracket; later it is an
        // unknown final byte and shows.
        {"\033[1;=", serial::ansi_text, "="},
        {"\033[;?", serial::ansi_text, "?"},
        {"\033[==", serial::ansi_text, "="},
        // A quote right after a number ends the sequence as a final byte.
        {"\033[4\"a\"", serial::ansi_text, "\"a\""},
        // ESC wins in every state.
        {"\033[1;2\033", serial::ansi_escape, ""},
        {"\033[\"ab\033", serial::ansi_escape, ""},
        {"\033\033", serial::ansi_escape, ""},
        // ESC followed by anything but '[' drops the ESC.
        {"\033A", serial::ansi_text, "A"},
        {"\033]", serial::ansi_text, "]"},
        {"\033[m", serial::ansi_text, ""},
    };
    for (const auto& c : cases) {
        start();
        feed(c.input);
        EXPECT_EQ(ansi.ansi_state, c.state) << c.input.substr(1);
        EXPECT_EQ(text(1, 1, 5), std::string(c.shown) + blanks(5 - c.shown.size()))
            << c.input.substr(1);
    }
}

struct ParamCase {
    std::string_view input;
    int index;
    std::vector<std::uint16_t> params;  // the first ones; the rest are 0
    std::string_view quoted;
};

TEST_F(Ansi, ParametersCollectAsTheSequenceIsRead) {
    const ParamCase cases[] = {
        {"\033[", 1, {}, ""},
        {"\033[7", 1, {7}, ""},
        {"\033[12;34", 2, {12, 34}, ""},
        {"\033[;;7", 3, {0, 0, 7}, ""},
        {"\033[4;;7", 3, {4, 0, 7}, ""},
        {"\033[=5;6", 2, {5, 6}, ""},
        {"\033[?25", 1, {25}, ""},
        {"\033[65535", 1, {65535}, ""},
        {"\033[65536", 1, {0}, ""},     // 16 bits wrap
        {"\033[70000", 1, {4464}, ""},  // 70000 - 65536
        {"\033[1;2;3;4;5;6;7;8;9;10;11;12", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}, ""},
        {"\033[;;;;;;;;;;;;;;5", 10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 5}, ""},
        // A ';' after the tenth keeps its number.
        {"\033[1;2;3;4;5;6;7;8;9;10;5;", 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 5}, ""},
        {"\033[\"hi\";3", 2, {0, 3}, "\"hi\""},
        {"\033['it''s'", 1, {}, "'it''s'"},
        {"\033[\"say 'x'\"", 1, {}, "\"say 'x'\""},
        {"\033['a\"b'", 1, {}, "'a\"b'"},
        {"\033[\"x\"5", 1, {5}, "\"x\""},  // a digit after a string overwrites
        {"\033[9;\"x\"5", 2, {9, 5}, "\"x\""},
        // A new ESC [ starts afresh.
        {"\033[5;6\"q\"\033[", 1, {}, ""},
    };
    // Each as it stands, and ended by a final byte that keeps the numbers
    // (p, ignored): a whole sequence in one text is read as one.
    for (const auto& c : cases) {
        for (const std::string& input : {std::string(c.input), std::string(c.input) + "p"}) {
            start();
            feed(input);
            std::vector<std::uint16_t> expected = c.params;
            expected.resize(10, 0);
            std::vector<std::uint16_t> actual(std::begin(ansi.ansi_params),
                                              std::end(ansi.ansi_params));
            EXPECT_EQ(ansi.ansi_param_index, c.index) << input.substr(1);
            EXPECT_EQ(actual, expected) << input.substr(1);
            EXPECT_EQ(ansi.ansi_string.view(), c.quoted) << input.substr(1);
        }
    }
}

TEST_F(Ansi, AQuotedTextIsCutAt255BytesAndNeverShown) {
    feed("\033[\"" + std::string(300, 'x'));
    EXPECT_EQ(ansi.ansi_state, serial::ansi_quoted);
    EXPECT_EQ(ansi.ansi_string.view(), "\"" + std::string(254, 'x'));

    feed("\"p!");  // closed, then 'p' ends the sequence and drops the text
    EXPECT_EQ(ansi.ansi_state, serial::ansi_text);
    EXPECT_EQ(text(1, 1, 3), "!  ");
    EXPECT_EQ(cursor(), Pos(2, 1));
}

// --- Cursor movement ----------------------------------------------------

struct MoveCase {
    Pos from;
    std::string_view input;
    Pos to;
};

TEST_F(Ansi, CursorMovesStopAtTheWindowEdges) {
    const MoveCase cases[] = {
        {{10, 3}, "\033[10A", {10, 1}},
        {{10, 5}, "\033[A", {10, 4}},
        {{10, 5}, "\033[0A", {10, 4}},
        {{10, 5}, "\033[2A", {10, 3}},
        {{10, 5}, "\033[B", {10, 6}},
        {{10, 5}, "\033[3B", {10, 8}},
        {{10, 5}, "\033[99B", {10, 24}},
        {{10, 5}, "\033[65535B", {10, 24}},
        {{10, 5}, "\033[C", {11, 5}},
        {{10, 5}, "\033[0C", {11, 5}},
        {{10, 5}, "\033[5C", {15, 5}},
        {{10, 5}, "\033[99C", {80, 5}},
        {{10, 5}, "\033[D", {9, 5}},
        {{10, 5}, "\033[4D", {6, 5}},
        {{10, 5}, "\033[99D", {1, 5}},
        {{10, 5}, "\033[0;0H", {1, 1}},
        {{10, 5}, "\033[H", {1, 1}},
        {{10, 5}, "\033[f", {1, 1}},
        {{1, 1}, "\033[5;10H", {10, 5}},
        {{1, 1}, "\033[5;10f", {10, 5}},
        {{1, 1}, "\033[7H", {1, 7}},
        {{1, 1}, "\033[;12H", {12, 1}},
        {{1, 1}, "\033[30;90H", {80, 24}},
        {{1, 1}, "\033[25;80H", {80, 24}},  // the status row is out of reach
        {{1, 1}, "\033[65535;65535H", {80, 24}},
        {{1, 1}, "\033[=3;4H", {4, 3}},
        {{1, 1}, "\033[\"x\";4H", {4, 1}},
        {{1, 1}, "\033[1;2;3;4;5;6;7;8;9;10;11H", {2, 1}},
    };
    for (const auto& c : cases) {
        start();
        screen.move_cursor(c.from.first, c.from.second);
        feed(c.input);
        EXPECT_EQ(cursor(), c.to) << c.input.substr(1);
    }
}

TEST_F(Ansi, PositionsAreRelativeToASmallerWindowAndClampedToIt) {
    screen.set_window(11, 6, 30, 15);  // 20 columns, 10 rows
    feed("\033[99;99H");
    EXPECT_EQ(cursor(), Pos(20, 10));
    EXPECT_EQ(screen.screen_cursor_column(), 30);
    EXPECT_EQ(screen.screen_cursor_row(), 15);
    feed("\033[99A\033[99D");
    EXPECT_EQ(cursor(), Pos(1, 1));
    feed("\033[3;4H*");
    EXPECT_EQ(cell(8, 14), (Cell{'*', 0x07}));
    feed("\033[99B\033[99C");
    EXPECT_EQ(cursor(), Pos(20, 10));
}

TEST_F(Ansi, SaveAndRestoreTheCursor) {
    feed("\033[u");  // nothing saved yet: the cursor stays
    EXPECT_EQ(cursor(), Pos(1, 1));
    feed("\033[5;10H\033[u");
    EXPECT_EQ(cursor(), Pos(10, 5));

    feed("\033[s\033[20;70HHello\033[u");
    EXPECT_EQ(cursor(), Pos(10, 5));
    EXPECT_EQ(ansi.saved_column, 10);
    EXPECT_EQ(ansi.saved_row, 5);
    feed("\033[3;3H\033[u");  // a saved place serves again
    EXPECT_EQ(cursor(), Pos(10, 5));
}

// --- Clearing -----------------------------------------------------------

TEST_F(Ansi, EraseInDisplay) {
    // 2: the window in the current colour, cursor home; the status row stays.
    paint_letters();
    feed("\033[44m\033[5;10H\033[2J");
    EXPECT_EQ(cursor(), Pos(1, 1));
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(text(row, 1, 80), blanks(80)) << row;
        EXPECT_EQ(cell(row, 80).attr, 0x17) << row;
    }
    EXPECT_EQ(text(25, 1, 80), letters(25));

    // 0 (and nothing): from the cursor to the window's end.
    for (std::string_view erase : {"\033[J", "\033[0J"}) {
        start();
        paint_letters();
        feed("\033[5;10H");
        feed(erase);
        EXPECT_EQ(cursor(), Pos(10, 5));
        EXPECT_EQ(text(4, 1, 80), letters(4));
        EXPECT_EQ(text(5, 1, 80), std::string(9, 'e') + blanks(71));
        for (int row = 6; row <= 24; ++row) EXPECT_EQ(text(row, 1, 80), blanks(80)) << row;
        EXPECT_EQ(text(25, 1, 80), letters(25));
    }

    // 1: from the window's start through the cursor.
    start();
    paint_letters();
    feed("\033[5;10H\033[1J");
    EXPECT_EQ(cursor(), Pos(10, 5));
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(text(row, 1, 80), blanks(80)) << row;
    EXPECT_EQ(text(5, 1, 80), blanks(10) + std::string(70, 'e'));
    EXPECT_EQ(text(6, 1, 80), letters(6));

    // Any other value: nothing.
    start();
    paint_letters();
    feed("\033[5;10H\033[3J");
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(text(row, 1, 80), letters(row)) << row;
}

TEST_F(Ansi, EraseInDisplayKeepsToASmallerWindow) {
    paint_letters();
    screen.set_window(11, 6, 30, 15);
    feed("\033[3;5H\033[J");
    EXPECT_EQ(text(8, 1, 80), std::string(14, 'h') + blanks(16) + std::string(50, 'h'));
    EXPECT_EQ(text(9, 1, 80), std::string(10, 'i') + blanks(20) + std::string(50, 'i'));
    EXPECT_EQ(text(15, 1, 80), std::string(10, 'o') + blanks(20) + std::string(50, 'o'));
    EXPECT_EQ(text(16, 1, 80), letters(16));
    feed("\033[1J");
    EXPECT_EQ(text(5, 1, 80), letters(5));
    EXPECT_EQ(text(6, 1, 80), std::string(10, 'f') + blanks(20) + std::string(50, 'f'));
}

TEST_F(Ansi, EraseInLine) {
    struct Case {
        std::string_view input;
        std::string row5;
    };
    const Case cases[] = {
        {"\033[K", std::string(9, 'e') + blanks(71)},
        {"\033[0K", std::string(9, 'e') + blanks(71)},
        {"\033[1K", blanks(10) + std::string(70, 'e')},
        {"\033[2K", blanks(80)},
        {"\033[3K", letters(5)},
    };
    for (const auto& c : cases) {
        start();
        paint_letters();
        feed("\033[41m\033[5;10H");
        feed(c.input);
        EXPECT_EQ(text(5, 1, 80), c.row5) << c.input.substr(1);
        EXPECT_EQ(text(4, 1, 80), letters(4)) << c.input.substr(1);
        EXPECT_EQ(text(6, 1, 80), letters(6)) << c.input.substr(1);
        EXPECT_EQ(cursor(), Pos(10, 5)) << c.input.substr(1);
    }
    EXPECT_EQ(cell(5, 1), (Cell{'e', 0x07}));  // the last case cleared nothing
    start();
    feed("\033[41m\033[5;10H\033[2K");
    EXPECT_EQ(cell(5, 1), (Cell{' ', 0x47}));  // cleared in the current colour
}

// --- Lines --------------------------------------------------------------

TEST_F(Ansi, InsertAndDeleteLinesAtTheCursorRow) {
    struct Case {
        std::string_view input;
        std::vector<char> rows;  // rows 1-25 by letter, ' ' for blank
    };
    auto rows = [](std::string_view s) { return std::vector<char>(s.begin(), s.end()); };
    const Case cases[] = {
        {"\033[2L", rows("abcd  efghijklmnopqrstuvy")},
        {"\033[L", rows("abcdefghijklmnopqrstuvwxy")},  // no number inserts none
        {"\033[0L", rows("abcdefghijklmnopqrstuvwxy")},
        {"\033[999L", rows("abcd                    y")},
        {"\033[2M", rows("abcdghijklmnopqrstuvwx  y")},
        {"\033[M", rows("abcdefghijklmnopqrstuvwxy")},
        {"\033[0M", rows("abcdefghijklmnopqrstuvwxy")},
        {"\033[65535M", rows("abcd                    y")},
    };
    for (const auto& c : cases) {
        start();
        paint_letters();
        feed("\033[5;10H");
        feed(c.input);
        ASSERT_EQ(c.rows.size(), 25u) << c.input.substr(1);
        for (int row = 1; row <= 25; ++row) {
            const char letter = c.rows[row - 1];
            const std::string expected = letter == ' ' ? blanks(80) : std::string(80, letter);
            EXPECT_EQ(text(row, 1, 80), expected) << c.input.substr(1) << " row " << row;
        }
        EXPECT_EQ(cursor(), Pos(10, 5)) << c.input.substr(1);
    }
}

// --- Attributes ---------------------------------------------------------

struct AttrCase {
    std::uint8_t from;
    std::string_view input;
    std::uint8_t to;
    bool reverse;
};

TEST_F(Ansi, AttributesFollowTheirTableWithReverseHeldExchanged) {
    const AttrCase cases[] = {
        {0x07, "\033[1;33;44m", 0x1E, false},
        {0x07, "\033[1;33;44m\033[m", 0x07, false},
        {0x1E, "\033[0m", 0x07, false},
        {0x1E, "\033[7m", 0xE1, true},
        {0x07, "\033[1;33;44m\033[7m\033[31m", 0xC1, true},  // red on the unreversed byte
        {0x1E, "\033[7m\033[7m", 0xE1, true},                // twice is once
        {0x1E, "\033[7;27m", 0x1E, false},
        {0x1E, "\033[7;0m", 0x07, false},
        {0x07, "\033[7;1m", 0xF0, true},  // bright shows as the blink bit
        {0x07, "\033[7;5m", 0x78, true},  // blink shows as bright
        {0x07, "\033[1m", 0x0F, false},
        {0x0F, "\033[2m", 0x07, false},
        {0x0F, "\033[22m", 0x07, false},
        {0x07, "\033[5m", 0x87, false},
        {0x87, "\033[25m", 0x07, false},
        {0x77, "\033[4m", 0x71, false},   // blue foreground, background kept
        {0xFF, "\033[4m", 0xF9, false},   // bright, background and blink kept
        {0x07, "\033[24m", 0x04, false},  // red foreground
        {0xFF, "\033[24m", 0xFC, false},
        {0xF8, "\033[30m", 0xF8, false},
        {0xF8, "\033[31m", 0xFC, false},
        {0xF8, "\033[32m", 0xFA, false},
        {0xF8, "\033[33m", 0xFE, false},
        {0xF8, "\033[34m", 0xF9, false},
        {0xF8, "\033[35m", 0xFD, false},
        {0xF8, "\033[36m", 0xFB, false},
        {0xF8, "\033[37m", 0xFF, false},
        {0x8F, "\033[40m", 0x8F, false},
        {0x8F, "\033[41m", 0xCF, false},
        {0x8F, "\033[42m", 0xAF, false},
        {0x8F, "\033[43m", 0xEF, false},
        {0x8F, "\033[44m", 0x9F, false},
        {0x8F, "\033[45m", 0xDF, false},
        {0x8F, "\033[46m", 0xBF, false},
        {0x8F, "\033[47m", 0xFF, false},
        {0x5A, "\033[3m", 0x5A, false},  // no entry in the table
        {0x5A, "\033[9;38;48;99m", 0x5A, false},
        {0x0F, "\033[1;m", 0x07, false},  // an empty parameter is 0
        {0x0F, "\033[=1m", 0x0F, false},
        // Beyond ten parameters the last lands in the tenth: 44, not 41.
        {0x07, "\033[31;32;33;34;35;36;37;30;40;41;44m", 0x10, false},
    };
    for (const auto& c : cases) {
        start();
        screen.set_attribute(c.from);
        feed(c.input);
        EXPECT_EQ(screen.attribute(), c.to) << c.input.substr(1);
        EXPECT_EQ(ansi.ansi_reverse, c.reverse) << c.input.substr(1);
    }
}

TEST_F(Ansi, TextShowsInTheAttributeSet) {
    feed("\033[1;33;44mA\033[7mB\033[0mC");
    EXPECT_EQ(cell(1, 1), (Cell{'A', 0x1E}));
    EXPECT_EQ(cell(1, 2), (Cell{'B', 0xE1}));
    EXPECT_EQ(cell(1, 3), (Cell{'C', 0x07}));
}

// --- Modes, reports, ignored finals ---------------------------------------

TEST_F(Ansi, TextModesFromHAndL) {
    feed("\033[=1h");
    EXPECT_EQ(screen.text_mode(), 1);
    EXPECT_EQ(screen.columns(), 40);
    feed("\033[0l");
    EXPECT_EQ(screen.text_mode(), 0);
    feed("\033[?2h");
    EXPECT_EQ(screen.text_mode(), 2);
    EXPECT_EQ(screen.columns(), 80);

    screen.write("old text");
    feed("\033[=3h");  // a mode change clears the screen
    EXPECT_EQ(screen.text_mode(), 3);
    EXPECT_EQ(text(1, 1, 8), blanks(8));
}

TEST_F(Ansi, ModeSequencesOutsideZeroToThreeChangeNothing) {
    paint_letters();
    feed("\033[5;10H\033[1;33m");
    const Picture before = picture();
    for (std::string_view input :
         {"\033[=7h", "\033[?7h", "\033[?7l", "\033[4h", "\033[25l", "\033[?25h"}) {
        feed(input);
        EXPECT_EQ(picture(), before) << input.substr(1);
        EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 80, 24})) << input.substr(1);
    }
}

TEST_F(Ansi, DeviceStatusReportIsTypedIntoTheKeyboard) {
    feed("\033[5;10H\033[6n");
    std::string typed;
    while (pc::keyboard.waiting() > 0) typed += static_cast<char>(pc::keyboard.read_key());
    EXPECT_EQ(typed, "\033[5;10R");

    screen.set_window(11, 6, 30, 15);  // window-relative
    feed("\033[3;4H\033[6n");
    typed.clear();
    while (pc::keyboard.waiting() > 0) typed += static_cast<char>(pc::keyboard.read_key());
    EXPECT_EQ(typed, "\033[3;4R");

    feed("\033[5n\033[n\033[16n");
    EXPECT_EQ(pc::keyboard.waiting(), 0);
}

TEST_F(Ansi, IgnoredFinalsChangeNothing) {
    paint_letters();
    feed("\033[5;10H");
    const Picture before = picture();
    for (std::string_view input : {"\033[P", "\033[3P", "\033[R", "\033[1;2R", "\033[p",
                                   "\033[\"abc\"p", "\033[0;\"x\";'y'p", "\033[@", "\033[4@"}) {
        feed(input);
        EXPECT_EQ(picture(), before) << input.substr(1);
    }
}

TEST_F(Ansi, UnsupportedFinalsShowAsCharacters) {
    struct Case {
        std::string_view input;
        std::string_view shown;
        Pos cursor;
    };
    const Case cases[] = {
        {"\033[5X", "X", {2, 1}},       {"\033[X", "X", {2, 1}},      {"\033[1;2z", "z", {2, 1}},
        {"\033[=x", "x", {2, 1}},       {"\033[\"q\"Y", "Y", {2, 1}}, {"\033[\x80", "\x80", {2, 1}},
        {"\033[9\xFF", "\xFF", {2, 1}}, {"\033[2!ab", "!ab", {4, 1}},
    };
    for (const auto& c : cases) {
        start();
        feed(c.input);
        EXPECT_EQ(text(1, 1, 4), std::string(c.shown) + blanks(4 - c.shown.size()))
            << c.input.substr(1);
        EXPECT_EQ(cursor(), c.cursor) << c.input.substr(1);
        EXPECT_EQ(ansi.ansi_state, serial::ansi_text) << c.input.substr(1);
    }
}

TEST_F(Ansi, AControlByteEndsASequenceAndActs) {
    feed("abc\033[\r");  // the carriage return is performed
    EXPECT_EQ(cursor(), Pos(1, 1));
    EXPECT_EQ(ansi.ansi_state, serial::ansi_text);

    feed("\033[12\n");
    EXPECT_EQ(cursor(), Pos(1, 2));
    feed("xy\033[;\b");
    EXPECT_EQ(cursor(), Pos(2, 2));
    EXPECT_EQ(text(2, 1, 3), "x  ");
    feed("\033['a'\t");
    EXPECT_EQ(cursor(), Pos(9, 2));
    feed("\033[1 ");  // a blank is written
    EXPECT_EQ(cursor(), Pos(10, 2));

    const auto tones = pc::speaker.tones_started();
    feed("\033[5\a");
    EXPECT_EQ(pc::speaker.tones_started(), tones + 1);
    EXPECT_EQ(text(1, 1, 3), "abc");
}

TEST_F(Ansi, AnEscInterruptsTheSequenceBeforeIt) {
    feed("\033[1;3\033[32mX");
    EXPECT_EQ(cell(1, 1), (Cell{'X', 0x02}));
    feed("\033[\"abc\033[1mY");  // inside a quoted string too
    EXPECT_EQ(cell(1, 2), (Cell{'Y', 0x0A}));
    feed("\033\033[44mZ");
    EXPECT_EQ(cell(1, 3), (Cell{'Z', 0x1A}));
    feed("\033Q");  // ESC then not '[': the ESC is dropped
    EXPECT_EQ(cell(1, 4), (Cell{'Q', 0x1A}));
}

// --- Control bytes --------------------------------------------------------

TEST_F(Ansi, TheBellSounds500HzFor50msThenWaits50ms) {
    const auto start_ms = clock.milliseconds();
    feed("\a");
    EXPECT_EQ(pc::speaker.tones_started(), 1u);
    EXPECT_EQ(pc::speaker.last_frequency(), 500);
    EXPECT_EQ(pc::speaker.frequency(), 0);  // stopped again
    EXPECT_EQ(clock.milliseconds() - start_ms, 100);
    EXPECT_EQ(cursor(), Pos(1, 1));
    EXPECT_EQ(text(1, 1, 1), " ");

    pc::speaker.sound(1000);  // a tone already on is stopped first
    feed("\033\a");           // after a dropped ESC as well
    EXPECT_EQ(pc::speaker.tones_started(), 3u);
    EXPECT_EQ(pc::speaker.last_frequency(), 500);
    EXPECT_EQ(pc::speaker.frequency(), 0);
    EXPECT_EQ(clock.milliseconds() - start_ms, 200);
}

TEST_F(Ansi, BackspaceErasesTheCharacterToTheLeft) {
    feed("AB\b");
    EXPECT_EQ(cursor(), Pos(2, 1));
    EXPECT_EQ(text(1, 1, 3), "A  ");
    feed("\b\b");
    EXPECT_EQ(cursor(), Pos(1, 1));
    EXPECT_EQ(text(1, 1, 3), "   ");

    feed("\033[3;1H");  // at column 1 nothing, not even on the row above
    paint_letters();
    feed("\b");
    EXPECT_EQ(cursor(), Pos(1, 3));
    EXPECT_EQ(text(2, 80, 1), "b");
    EXPECT_EQ(text(3, 1, 1), "c");

    feed("\033[3;80H\b");  // at the right edge
    EXPECT_EQ(cursor(), Pos(79, 3));
    EXPECT_EQ(text(3, 78, 3), "c c");
}

TEST_F(Ansi, TabMovesToTheNextStopBelowColumn71) {
    const std::pair<int, int> cases[] = {
        {1, 9},   {2, 9},   {8, 9},   {9, 17},  {16, 17}, {64, 65},
        {65, 73}, {70, 73}, {71, 71}, {72, 72}, {79, 79}, {80, 80},
    };
    for (const auto& [from, to] : cases) {
        start();
        paint_letters();
        feed("\033[5;" + std::to_string(from) + "H\t");
        EXPECT_EQ(cursor(), Pos(to, 5)) << "from " << from;
        EXPECT_EQ(text(5, 1, 80), letters(5)) << "from " << from;  // moves, writes nothing
    }
}

TEST_F(Ansi, TabInANarrowWindowStopsAtItsLastColumn) {
    feed("\033[=1h");  // 40 columns: the stop after 33 is beyond the window
    screen.move_cursor(34, 3);
    feed("\t");
    EXPECT_EQ(cursor(), Pos(40, 3));
    feed("\t");
    EXPECT_EQ(cursor(), Pos(40, 3));
    feed("\033[3;20H\t");
    EXPECT_EQ(cursor(), Pos(25, 3));

    start();
    screen.set_window(11, 6, 30, 15);  // 20 columns
    feed("\033[1;18H\t");
    EXPECT_EQ(cursor(), Pos(20, 1));
}

TEST_F(Ansi, OtherControlBytesGoToTheScreensTextOutput) {
    feed("ab\r");
    EXPECT_EQ(cursor(), Pos(1, 1));
    feed("\033[5;7H\n");
    EXPECT_EQ(cursor(), Pos(7, 6));
    feed(std::string_view("\x00\x01\x0c\x1b\x1b\x1f ", 7));  // ESC ESC: the second waits
    EXPECT_EQ(cell(6, 7), (Cell{0x00, 0x07}));
    EXPECT_EQ(cell(6, 8), (Cell{0x01, 0x07}));
    EXPECT_EQ(cell(6, 9), (Cell{0x0C, 0x07}));
    EXPECT_EQ(cell(6, 10), (Cell{0x1F, 0x07}));  // the ESC dropped
    EXPECT_EQ(cell(6, 11), (Cell{' ', 0x07}));
    EXPECT_EQ(cursor(), Pos(12, 6));
}

// --- Text -----------------------------------------------------------------

TEST_F(Ansi, GlyphsWrapAtTheWindowEdgeAndScrollAboveTheStatusRow) {
    paint_letters();
    feed("\033[24;79H\033[36m\x7f\xb0\xdb\xff");
    // 7Fh and B0h fill the last row, the wrap scrolls rows 1-24 up.
    EXPECT_EQ(text(23, 79, 2), "\x7f\xb0");
    EXPECT_EQ(cell(23, 80), (Cell{0xB0, 0x03}));
    EXPECT_EQ(text(24, 1, 3), "\xdb\xff ");
    EXPECT_EQ(cell(24, 3).attr, 0x03);  // the new row blank in the current colour
    EXPECT_EQ(text(1, 1, 80), letters(2));
    EXPECT_EQ(text(25, 1, 80), letters(25));
    EXPECT_EQ(cursor(), Pos(3, 24));

    feed("\r\n");
    EXPECT_EQ(text(1, 1, 80), letters(3));
    EXPECT_EQ(text(25, 1, 80), letters(25));
}

// --- Whole texts ----------------------------------------------------------

// Art-like text that goes through every path: colour runs, moves, clears,
// controls, wraps and scrolls, a quoted string and an unknown final.
const std::string mixed =
    "\033[2J\033[1;33;44m Title \033[0m\r\n\033[36m\xc9\xcd\xcd\xbb\033[5;10H"
    "tab\there\b\b!\a\033[s\033[20;75Hwrapping text\033[u\033[K\033[7;1mrev"
    "\033[\"x\"pq\033[2X\033[1A\033[3C\033[2L\033[M\033[1J\033[24;1H\r\n\r\nend"
    "\033[=3\033[31;42";

TEST_F(Ansi, WriteGivesWhatOneByteAtATimeGives) {
    feed_each(mixed);
    const Picture each = picture();
    start();
    feed(mixed);
    EXPECT_EQ(picture(), each);
    EXPECT_EQ(ansi.ansi_state, serial::ansi_number);  // ends inside a sequence
}

TEST_F(Ansi, ASequenceSplitBetweenTwoWritesContinues) {
    feed("\033[1;3");
    feed("3;44mZ");
    EXPECT_EQ(cell(1, 1), (Cell{'Z', 0x1E}));
    feed("\033");
    feed("[5;10H");
    EXPECT_EQ(cursor(), Pos(10, 5));
    feed("\033[\"ab");
    feed("c\"");
    feed("p*");
    EXPECT_EQ(cell(5, 10), (Cell{'*', 0x1E}));

    // Any split of a whole text gives the same screen as writing it whole.
    feed_each(mixed);
    const Picture whole = picture();
    for (std::size_t at = 0; at <= mixed.size(); ++at) {
        start();
        feed("\033[1;3");
        feed("3;44mZ\033");
        feed("[5;10H\033[\"ab");
        feed("c\"p*");
        feed(std::string_view(mixed).substr(0, at));
        feed(std::string_view(mixed).substr(at));
        EXPECT_EQ(picture(), whole) << "split at " << at;
    }
}

// The shared test data's ANSI art, every .ans file in name order; none when
// the folder is not there.
std::vector<std::string> art_corpus() {
    namespace fs = std::filesystem;
    std::vector<std::string> art;
    const fs::path folder = fs::path(TESTDATA_DIR) / "ansi";
    if (std::string_view(TESTDATA_DIR).empty() || !fs::is_directory(folder)) return art;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && ext == ".ans") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        art.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return art;
}

// The parser's numbers and quoted text, beside the picture.
struct Parameters {
    std::vector<std::uint16_t> params;
    int index;
    std::string quoted;
    friend bool operator==(const Parameters&, const Parameters&) = default;
};

Parameters parameters() {
    return {std::vector<std::uint16_t>(std::begin(ansi.ansi_params), std::end(ansi.ansi_params)),
            ansi.ansi_param_index, std::string(ansi.ansi_string.view())};
}

// Writes the text in pieces of 1 to 64 bytes, their lengths drawn from the
// seed, so that sequences are cut at every kind of place.
void feed_in_pieces(std::string_view bytes, unsigned seed) {
    while (!bytes.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(bytes.size(), 1 + (seed >> 16) % 64);
        feed(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
}

// Real art, each file on the screen the one before it left: the whole-text
// path and writes cut into pieces give, after every file, what the parser
// gives a byte at a time; with the digits hidden as well.
TEST_F(Ansi, ArtGivesTheSameScreenWholeInPiecesAndByteAtATime) {
    const std::vector<std::string> art = art_corpus();
    if (art.empty()) GTEST_SKIP() << "no shared test data";
    for (const bool hide : {false, true}) {
        std::vector<Picture> each;
        std::vector<Parameters> each_parameters;
        ansi.hide_digits = hide;
        for (const auto& a : art) {
            feed_each(a);
            each.push_back(picture());
            each_parameters.push_back(parameters());
        }
        for (unsigned way = 0; way < 3; ++way) {
            start();
            ansi.hide_digits = hide;
            for (std::size_t i = 0; i < art.size(); ++i) {
                if (way == 0)
                    feed(art[i]);
                else
                    feed_in_pieces(art[i], static_cast<unsigned>(i) * 7 + way);
                EXPECT_EQ(picture(), each[i])
                    << "file " << i << ", way " << way << ", hide " << hide;
                EXPECT_EQ(parameters(), each_parameters[i]) << "file " << i << ", way " << way;
            }
        }
        start();
    }
}

}  // namespace
