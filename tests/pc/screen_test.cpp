// The PC text screen: TTY writes inside a window, clears, line insert and
// delete, text modes, direct writes and framed windows.
#include "pc/screen.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/speaker.h"
#include "tests/support/cell_print.h"

namespace {

using pc::Cell;
using pc::screen;

// The cells of a screen row from a column on.
std::vector<Cell> cells(int row, int column, int count) {
    // Coordinates are those of the whole screen, counted from 1, whatever window is set. A column
    // past the right edge does not fail: screen.cell gives a blank in 0x07 there, so a run that
    // overhangs the edge compares as blanks.
    std::vector<Cell> out;
    for (int i = 0; i < count; ++i) out.push_back(screen.cell(row, column + i));
    return out;
}

// The cells a text shows in one attribute.
std::vector<Cell> run(std::string_view text, std::uint8_t attr) {
    std::vector<Cell> out;
    // The cast is needed because Cell{...} is brace-initialised, and C++ rejects a narrowing
    // conversion from char to an unsigned byte there.
    for (char c : text) out.push_back(Cell{static_cast<std::uint8_t>(c), attr});
    return out;
}

// A row of the screen as text, from a column on.
std::string text(int row, int column, int count) {
    // Columns count from 1 and substr from 0, so text(1, 5, 2) takes substr(4, 2). On a row with
    // no text, such as row 30 of a 25-row screen, a column above 1 would make substr throw.
    return std::string(screen.row_text(row).substr(column - 1, count));
}

// The cursor as (column, row), relative to the window.
std::pair<int, int> cursor() {
    // The column comes first here, as in move_cursor, while cell, cells and text take the row
    // first. Swapping the two still compiles, since both are int.
    return {screen.cursor_column(), screen.cursor_row()};
}

// Fills rows top..bottom of the whole screen with a letter per row
// ('a' for row 1, 'b' for row 2, ...) in attribute 0x07.
void letter_rows(int top, int bottom) {
    // Row 24 becomes 'x' and row 25 'y', so a letter found elsewhere tells which row it moved
    // from. The fill takes screen coordinates, so a window that is already set does not limit it.
    for (int row = top; row <= bottom; ++row)
        screen.fill(row, 1, 80, static_cast<std::uint8_t>('a' + row - 1), 0x07);
}

// The screen and the speaker are globals that outlive a test, so both go back to their starting
// state before each one. Without this, cells, modes and tone counts would carry over, and results
// would depend on the order in which the tests run.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        screen.reset();
        pc::speaker.reset();
    }
};

// --- TTY writes -------------------------------------------------------------

TEST_F(ScreenTest, ResetGivesAClearedColourScreenWithTheWholeWindow) {
    // Each setting is moved off its starting value so that the checks after the reset can tell a
    // restored value from one never touched. The mode change has to precede the write, because it
    // clears the screen and would take "junk" away itself.
    screen.set_text_mode(1);
    screen.set_blink(false);
    screen.hide_cursor();
    screen.set_frame_chars(pc::double_frame);
    screen.write("junk");

    screen.reset();
    EXPECT_EQ(screen.text_mode(), 3);
    EXPECT_EQ(screen.rows(), 25);
    EXPECT_EQ(screen.columns(), 80);
    EXPECT_TRUE(screen.blink());
    EXPECT_TRUE(screen.cursor_visible());
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces; the preprocessor groups by parentheses only.
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 80, 25}));
    EXPECT_EQ(screen.attribute(), 0x07);
    EXPECT_EQ(cursor(), std::pair(1, 1));
    EXPECT_EQ(screen.frame_chars().upper_left, pc::single_frame.upper_left);
    EXPECT_EQ(cells(1, 1, 4), run("    ", 0x07));
}

TEST_F(ScreenTest, ControlBytesMoveTheCursorWithoutErasing) {
    // An attribute other than 0x07 tells the cells the test wrote from those the reset left blank.
    screen.set_attribute(0x1E);
    screen.write("abc\r");  // CR: back to column 1 of the same row
    EXPECT_EQ(cursor(), std::pair(1, 1));
    screen.write("X");
    EXPECT_EQ(cells(1, 1, 3), run("Xbc", 0x1E));

    screen.write("\n");  // LF: down a row, same column
    // "X" left the cursor in column 2, and the line feed keeps that column, so "Y" lands in cell
    // (2, 2) with untouched blanks on both sides.
    EXPECT_EQ(cursor(), std::pair(2, 2));
    screen.write("Y");
    EXPECT_EQ(cells(2, 1, 3), (std::vector<Cell>{{' ', 0x07}, {'Y', 0x1E}, {' ', 0x07}}));

    // Writing "Y" put the cursor in column 3, so two backspaces reach column 1 exactly; the three
    // that follow try the limit.
    screen.write("\b\b");  // BS: left one, the glyph stays
    EXPECT_EQ(cursor(), std::pair(1, 2));
    EXPECT_EQ(screen.cell(2, 2), (Cell{'Y', 0x1E}));
    screen.write("\b\b\b");  // never past column 1
    EXPECT_EQ(cursor(), std::pair(1, 2));
}

TEST_F(ScreenTest, BellSoundsATonePerBellAndShowsNothing) {
    // The first bell stands between the two letters: had it taken a cell, "b" would be in column 3
    // and the cursor beyond it.
    screen.write("a\ab\a");
    EXPECT_EQ(pc::speaker.tones_started(), 2u);
    EXPECT_EQ(pc::speaker.frequency(), 0);  // the tone has ended
    EXPECT_GT(pc::speaker.last_frequency(), 0);
    EXPECT_EQ(cells(1, 1, 3), run("ab ", 0x07));
    EXPECT_EQ(cursor(), std::pair(3, 1));
}

TEST_F(ScreenTest, TheSpeakerCountsAToneOnceUntilItStops) {
    // The count goes up only when a tone starts from silence. So 500 then 700 is one tone, the 500
    // after no_sound() is the second, and sound(0) ends that one without counting a third.
    pc::speaker.sound(500);
    pc::speaker.sound(700);  // a new pitch for the same tone
    EXPECT_EQ(pc::speaker.tones_started(), 1u);
    EXPECT_EQ(pc::speaker.frequency(), 700);
    pc::speaker.no_sound();
    EXPECT_EQ(pc::speaker.frequency(), 0);
    // last_frequency() keeps the latest pitch after the tone ends, while frequency() drops to 0.
    // This lets a test check a tone that is already over.
    EXPECT_EQ(pc::speaker.last_frequency(), 700);
    pc::speaker.sound(500);
    EXPECT_EQ(pc::speaker.tones_started(), 2u);
    pc::speaker.sound(0);  // no pitch: silence
    EXPECT_EQ(pc::speaker.frequency(), 0);
    EXPECT_EQ(pc::speaker.tones_started(), 2u);
}

TEST_F(ScreenTest, OtherControlBytesShowTheirGlyphs) {
    // The length is given because the text begins with a zero byte; built from the literal alone,
    // the view would be empty.
    screen.write(std::string_view("\x00\x01\t\x1b\x7f", 5));
    EXPECT_EQ(
        cells(1, 1, 5),
        (std::vector<Cell>{{0x00, 0x07}, {0x01, 0x07}, {0x09, 0x07}, {0x1B, 0x07}, {0x7F, 0x07}}));
    // Five bytes, five columns: the zero byte, the tab and the escape each take one cell like a
    // letter.
    EXPECT_EQ(cursor(), std::pair(6, 1));
}

TEST_F(ScreenTest, WritesWrapAtTheWindowsRightEdge) {
    // The window covers columns 11 to 15 and rows 3 to 6. Seven letters put "a" to "e" on screen
    // row 3 and "f" and "g" on row 4.
    screen.set_window(11, 3, 15, 6);  // five columns wide
    screen.set_attribute(0x4F);
    screen.write("abcdefg");
    // Seven cells from column 10 take in one column on each side of the window, to show that the
    // wrap does not spill out.
    EXPECT_EQ(cells(3, 10, 7), (std::vector<Cell>{{' ', 0x07},
                                                  {'a', 0x4F},
                                                  {'b', 0x4F},
                                                  {'c', 0x4F},
                                                  {'d', 0x4F},
                                                  {'e', 0x4F},
                                                  {' ', 0x07}}));
    EXPECT_EQ(cells(4, 11, 3), (std::vector<Cell>{{'f', 0x4F}, {'g', 0x4F}, {' ', 0x07}}));
    EXPECT_EQ(cursor(), std::pair(3, 2));
    // A window position becomes a screen position by adding the window's corner less 1: column 11
    // + 3 - 1 = 13, row 3 + 2 - 1 = 4.
    EXPECT_EQ(screen.screen_cursor_column(), 13);
    EXPECT_EQ(screen.screen_cursor_row(), 4);
}

TEST_F(ScreenTest, ALineFeedOnTheLastRowScrollsOnlyTheWindow) {
    letter_rows(1, 25);
    screen.set_window(11, 3, 20, 5);
    screen.set_attribute(0x1F);
    // Window row 3 is screen row 5, the window's last, so the line feed has no row left to move to
    // and has to scroll.
    screen.move_cursor(4, 3);
    screen.write("\n");

    EXPECT_EQ(cursor(), std::pair(4, 3));             // stays on the last row
    EXPECT_EQ(text(2, 1, 80), std::string(80, 'b'));  // above: untouched
    EXPECT_EQ(text(6, 1, 80), std::string(80, 'f'));  // below: untouched
    // Inside the window rows moved up; outside it on the same rows nothing.
    EXPECT_EQ(text(3, 9, 14), "cc" + std::string(10, 'd') + "cc");
    // Columns 9 to 22 are read: two outside the window, its ten, and two more outside. Row 4 now
    // shows the "e" of row 5 between its own "d"s.
    EXPECT_EQ(text(4, 9, 14), "dd" + std::string(10, 'e') + "dd");
    // The expected row is built in a lambda: ten blanks for the window's columns 11 to 20, then
    // the old 'e' of columns 10 and 21 put on either side.
    EXPECT_EQ(cells(5, 10, 12), [] {
        std::vector<Cell> row = run(std::string(10, ' '), 0x1F);  // new row: current attribute
        row.insert(row.begin(), Cell{'e', 0x07});
        row.push_back(Cell{'e', 0x07});
        return row;
    }());
}

TEST_F(ScreenTest, WritingTheWindowsLastCellScrollsAtOnce) {
    screen.set_window(1, 1, 80, 24);
    letter_rows(1, 25);
    screen.move_cursor(80, 24);
    // Writing column 80 wraps the cursor to a row below the window, and the scroll happens there
    // and then, not at the next character. That is why 'Z' is looked for on row 23 although it was
    // written on row 24.
    screen.write_char('Z');

    EXPECT_EQ(cursor(), std::pair(1, 24));
    EXPECT_EQ(screen.cell(23, 80), (Cell{'Z', 0x07}));  // moved up with its row
    // Row 23 now holds what row 24 held: 'a' + 24 - 1 is 'x'.
    EXPECT_EQ(text(23, 1, 3), "xxx");
    EXPECT_EQ(text(24, 1, 80), std::string(80, ' '));
    EXPECT_EQ(text(25, 1, 80), std::string(80, 'y'));  // the status row stays
    EXPECT_EQ(text(1, 1, 3), "bbb");
}

TEST_F(ScreenTest, WriteAndWriteCharLeaveTheSameScreen) {
    // The same bytes fed one at a time and as one text, in a narrow window
    // and in a full-width one: with every control byte among them through
    // write, and glyphs only (runs of every length against the window's
    // edge) through write_glyphs.
    std::string glyphs;
    // Runs of 1 to 30 equal characters, from 'A' to '^', make 465 glyphs. The windows below hold
    // 13 x 5 = 65 and 80 x 5 = 400 cells, so both wrap and scroll, and runs meet the right edge at
    // different points.
    for (int length = 1; length <= 30; ++length)
        glyphs += std::string(static_cast<std::size_t>(length), static_cast<char>('@' + length));
    // The tail holds bytes that are easily taken for commands: an escape followed by "[2J" would
    // clear an ANSI terminal, but here each byte has to appear as a glyph.
    glyphs += "\x01\x7F\xFE\x1B[2J";
    const std::string mixed =
        "Flip\rst\nakes\b\b!! a long line that wraps around the window edge more than once \a"
        "\r\n\n\n\nand scrolls \x01\x02\x03 on and on and on and on and on\b\r\nend";
    // Each case pairs a text with the member function that takes it whole. write_glyphs gets no
    // bell, backspace, carriage return or line feed, because write_char acts on those and the two
    // screens would rightly differ.
    const struct {
        const std::string& bytes;
        void (pc::Screen::*whole)(std::string_view);
    } cases[] = {{mixed, &pc::Screen::write}, {glyphs, &pc::Screen::write_glyphs}};
    for (const auto& c : cases) {
        for (pc::Rect window : {pc::Rect{5, 2, 17, 6}, pc::Rect{1, 10, 80, 14}}) {
            // A second Screen serves as the reference. It is new for each text and window, and it
            // is reset by hand because the fixture resets only the global one.
            pc::Screen one_by_one;
            one_by_one.reset();
            one_by_one.set_window(window.left, window.top, window.right, window.bottom);
            one_by_one.set_attribute(0x2A);
            for (char b : c.bytes) one_by_one.write_char(static_cast<std::uint8_t>(b));

            // The global screen still holds the cells of the previous combination, so it starts
            // over and gets the same window and attribute as the reference.
            screen.reset();
            screen.set_window(window.left, window.top, window.right, window.bottom);
            screen.set_attribute(0x2A);
            (screen.*c.whole)(c.bytes);

            // All 2000 cells are compared, including those outside the window. ASSERT stops at the
            // first difference, where EXPECT could report one failure for each cell.
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col)
                    ASSERT_EQ(screen.cell(row, col), one_by_one.cell(row, col))
                        << "row " << row << " column " << col;
            EXPECT_EQ(screen.cursor_column(), one_by_one.cursor_column());
            EXPECT_EQ(screen.cursor_row(), one_by_one.cursor_row());
        }
    }
}

TEST_F(ScreenTest, WriteLineEndsWithCarriageReturnAndLineFeed) {
    // Starting in column 5 makes the carriage return visible: with a line feed alone the cursor
    // would end at column 7 of row 2.
    screen.move_cursor(5, 1);
    screen.write_line("ab");
    EXPECT_EQ(text(1, 5, 2), "ab");
    EXPECT_EQ(cursor(), std::pair(1, 2));
}

// --- Clearing and lines -----------------------------------------------------

TEST_F(ScreenTest, ClearWindowBlanksOnlyTheWindowAndHomesTheCursor) {
    letter_rows(1, 25);
    screen.set_window(3, 2, 6, 3);
    screen.set_attribute(0x30);
    // The cursor is moved off the corner first, otherwise its return to (1, 1) would prove
    // nothing.
    screen.move_cursor(2, 2);
    screen.clear_window();

    EXPECT_EQ(cursor(), std::pair(1, 1));
    EXPECT_EQ(cells(2, 2, 6),
              (std::vector<Cell>{
                  {'b', 0x07}, {' ', 0x30}, {' ', 0x30}, {' ', 0x30}, {' ', 0x30}, {'b', 0x07}}));
    EXPECT_EQ(text(3, 1, 8), "cc    cc");
    EXPECT_EQ(text(1, 1, 8), "aaaaaaaa");
    EXPECT_EQ(text(4, 1, 8), "dddddddd");
}

TEST_F(ScreenTest, ClearToEndOfLineStopsAtTheWindowEdge) {
    letter_rows(1, 25);
    screen.set_window(3, 2, 8, 4);
    screen.set_attribute(0x70);
    // Window position (3, 2) is screen column 5 of row 3, so columns 5 to 8 are blanked. Column 4,
    // inside the window but left of the cursor, and column 9, outside it, keep their 'c'.
    screen.move_cursor(3, 2);
    screen.clear_to_end_of_line();

    EXPECT_EQ(cursor(), std::pair(3, 2));
    EXPECT_EQ(cells(3, 4, 6),
              (std::vector<Cell>{
                  {'c', 0x07}, {' ', 0x70}, {' ', 0x70}, {' ', 0x70}, {' ', 0x70}, {'c', 0x07}}));
    EXPECT_EQ(text(2, 1, 10), "bbbbbbbbbb");
}

TEST_F(ScreenTest, ClearRectUsesScreenCoordinatesClippedToTheScreen) {
    letter_rows(1, 25);
    screen.set_window(10, 10, 20, 20);  // the window plays no part
    // The arguments are left, top, right, bottom. The rectangle is cut to columns 78 to 80 of rows
    // 24 and 25, not refused.
    screen.clear_rect(78, 24, 90, 30, 0x47);
    EXPECT_EQ(cells(24, 77, 4),
              (std::vector<Cell>{{'x', 0x07}, {' ', 0x47}, {' ', 0x47}, {' ', 0x47}}));
    EXPECT_EQ(text(25, 76, 5), "yy   ");
    EXPECT_EQ(text(23, 78, 3), "www");

    // Clipping works on the low side too: columns -5 to 2 and rows -5 to 1 leave only the first
    // two cells of row 1.
    screen.clear_rect(-5, -5, 2, 1, 0x47);
    EXPECT_EQ(text(1, 1, 4), "  aa");
    EXPECT_EQ(text(2, 1, 4), "bbbb");

    screen.clear_rect(5, 5, 4, 6, 0x47);  // right before left: nothing
    EXPECT_EQ(text(5, 1, 8), "eeeeeeee");
}

TEST_F(ScreenTest, InsertLineMovesTheWindowRowsDownFromTheCursor) {
    letter_rows(1, 25);
    screen.set_window(3, 2, 6, 5);
    screen.set_attribute(0x1E);
    screen.move_cursor(2, 2);  // screen row 3
    screen.insert_line();

    EXPECT_EQ(cursor(), std::pair(2, 2));
    EXPECT_EQ(text(2, 1, 8), "bbbbbbbb");
    EXPECT_EQ(cells(3, 2, 6),
              (std::vector<Cell>{
                  {'c', 0x07}, {' ', 0x1E}, {' ', 0x1E}, {' ', 0x1E}, {' ', 0x1E}, {'c', 0x07}}));
    // The window's four columns now show row 3's old "cccc", while the "dd" on each side stays
    // put: only cells inside the window move.
    EXPECT_EQ(text(4, 1, 8), "ddccccdd");
    EXPECT_EQ(text(5, 1, 8), "eeddddee");  // the window's last row is lost
    EXPECT_EQ(text(6, 1, 8), "ffffffff");
}

TEST_F(ScreenTest, DeleteLineMovesTheWindowRowsUpAndBlanksTheLast) {
    letter_rows(1, 25);
    screen.set_window(3, 2, 6, 5);
    screen.set_attribute(0x1E);
    screen.move_cursor(4, 2);  // screen row 3
    // Screen row 3 goes, the window's part of rows 4 and 5 moves up one, and row 5 is blanked in
    // the current attribute, not in that of the cells it held.
    screen.delete_line();

    EXPECT_EQ(cursor(), std::pair(4, 2));
    EXPECT_EQ(text(2, 1, 8), "bbbbbbbb");
    EXPECT_EQ(text(3, 1, 8), "ccddddcc");
    EXPECT_EQ(text(4, 1, 8), "ddeeeedd");
    EXPECT_EQ(cells(5, 2, 6),
              (std::vector<Cell>{
                  {'e', 0x07}, {' ', 0x1E}, {' ', 0x1E}, {' ', 0x1E}, {' ', 0x1E}, {'e', 0x07}}));
    EXPECT_EQ(text(6, 1, 8), "ffffffff");
}

TEST_F(ScreenTest, InsertAndDeleteOnTheWindowsLastRowOnlyBlankIt) {
    letter_rows(1, 25);
    screen.set_window(1, 1, 80, 24);
    // The cursor is on the window's last row, so there is nothing beneath it to shift; row 25 lies
    // outside the window and must not be drawn in.
    screen.move_cursor(1, 24);
    screen.insert_line();
    EXPECT_EQ(text(24, 1, 80), std::string(80, ' '));
    EXPECT_EQ(text(23, 1, 3), "www");
    EXPECT_EQ(text(25, 1, 3), "yyy");

    // insert_line has already blanked the row, so it is filled again to give delete_line something
    // to remove.
    screen.fill(24, 1, 80, 'q', 0x07);
    screen.delete_line();
    EXPECT_EQ(text(24, 1, 80), std::string(80, ' '));
    EXPECT_EQ(text(25, 1, 3), "yyy");
}

// --- Window and cursor ------------------------------------------------------

TEST_F(ScreenTest, SetWindowIgnoresRectanglesThatDoNotFit) {
    screen.set_window(5, 5, 30, 20);
    // An accepted set_window sends the cursor home. A cursor still at (3, 3) after each refusal
    // therefore shows that the call had no effect at all, not just that the rectangle was kept.
    screen.move_cursor(3, 3);
    const pc::Rect bad[] = {
        {0, 1, 80, 24},  // left of the screen
        {1, 0, 80, 24},  // above it
        {1, 1, 81, 24},  // right of it
        {1, 1, 80, 26},  // below it
        {10, 1, 9, 24},  // right before left
        {1, 10, 80, 9},  // bottom before top
    };
    for (const pc::Rect& r : bad) {
        screen.set_window(r.left, r.top, r.right, r.bottom);
        EXPECT_EQ(screen.window(), (pc::Rect{5, 5, 30, 20}))
            << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom;
        EXPECT_EQ(cursor(), std::pair(3, 3));
    }
    screen.set_window(7, 7, 7, 7);  // a single cell is a window
    EXPECT_EQ(screen.window(), (pc::Rect{7, 7, 7, 7}));
    EXPECT_EQ(cursor(), std::pair(1, 1));
}

TEST_F(ScreenTest, MoveCursorIsWindowRelativeAndIgnoresPositionsOutside) {
    screen.set_window(11, 6, 30, 15);  // 20 columns, 10 rows
    // The window's last cell is still inside: screen column 11 + 20 - 1 = 30 and row 6 + 10 - 1 =
    // 15.
    screen.move_cursor(20, 10);
    EXPECT_EQ(cursor(), std::pair(20, 10));
    EXPECT_EQ(screen.screen_cursor_column(), 30);
    EXPECT_EQ(screen.screen_cursor_row(), 15);
    // The first four positions are one step past each edge in turn. A bad position is dropped
    // whole, not pulled back to the nearest edge, so the cursor stays at (20, 10).
    for (auto [col, row] : {std::pair(0, 1), std::pair(1, 0), std::pair(21, 1), std::pair(1, 11),
                            std::pair(-3, -3)}) {
        screen.move_cursor(col, row);
        EXPECT_EQ(cursor(), std::pair(20, 10)) << col << ',' << row;
    }
}

TEST_F(ScreenTest, ColoursSetTheirBitsOfTheAttribute) {
    screen.set_attribute(0x00);
    // In the attribute byte the low four bits are the foreground, the next three the background,
    // and the top bit is blink. Each setter has to leave the other's bits alone.
    screen.set_foreground(14);
    EXPECT_EQ(screen.attribute(), 0x0E);
    screen.set_background(1);
    EXPECT_EQ(screen.attribute(), 0x1E);
    // The 16 in the colour becomes the top bit: 0x80 for blink, 0x10 for the background kept from
    // before and 0x04 for red make 0x94.
    screen.set_foreground(16 + 4);  // blink plus red
    EXPECT_EQ(screen.attribute(), 0x94);
    // Only the low three bits count: 9 & 7 is 1, the background already set, and the blink bit is
    // not disturbed.
    screen.set_background(9);  // only 0-7: 9 is blue
    EXPECT_EQ(screen.attribute(), 0x94);
    screen.set_foreground(7);  // no blink bit: blink off
    EXPECT_EQ(screen.attribute(), 0x17);
}

TEST_F(ScreenTest, HideAndShowTheCursor) {
    screen.hide_cursor();
    EXPECT_FALSE(screen.cursor_visible());
    screen.write("x");
    EXPECT_FALSE(screen.cursor_visible());
    screen.show_cursor();
    EXPECT_TRUE(screen.cursor_visible());
}

// --- Modes ------------------------------------------------------------------

TEST_F(ScreenTest, FortyColumnModesNarrowTheScreenAndTheWindow) {
    screen.set_text_mode(1);
    EXPECT_EQ(screen.columns(), 40);
    EXPECT_TRUE(screen.colour_mode());
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 40, 25}));
    EXPECT_EQ(screen.row_text(1).size(), 40u);

    // Forty letters fill row 1 and the forty-first goes to row 2, column 1, which leaves the
    // cursor in column 2.
    screen.write(std::string(41, 'w'));  // wraps at column 40
    EXPECT_EQ(cursor(), std::pair(2, 2));
    EXPECT_EQ(screen.cell(2, 1), (Cell{'w', 0x07}));
    screen.set_window(1, 1, 41, 25);  // wider than the screen: ignored
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 40, 25}));
    screen.write_at(3, 38, "12345", 0x1F);  // clipped at column 40
    EXPECT_EQ(text(3, 38, 3), "123");
    EXPECT_EQ(screen.cell(3, 41), (Cell{' ', 0x07}));

    // Modes 0 and 2 report no colour where mode 1 does; mode 2 also brings the 80 columns back.
    screen.set_text_mode(0);
    EXPECT_FALSE(screen.colour_mode());
    screen.set_text_mode(2);
    EXPECT_EQ(screen.columns(), 80);
    EXPECT_FALSE(screen.colour_mode());
}

TEST_F(ScreenTest, AModeChangeClearsAndResetsWindowAttributeAndRows) {
    // The font comes before the window because a window that reaches row 40 would be ignored on a
    // 25-row screen.
    screen.set_font8x8(true);
    screen.set_window(5, 5, 20, 40);
    screen.set_attribute(0x1E);
    screen.move_cursor(3, 3);
    screen.write("text");
    screen.set_blink(false);

    // Mode 3 is also the mode a reset starts in; asking for it again still clears the screen and
    // drops the 50-row font.
    screen.set_text_mode(3);
    EXPECT_EQ(screen.rows(), 25);
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 80, 25}));
    EXPECT_EQ(screen.attribute(), 0x07);
    EXPECT_EQ(cursor(), std::pair(1, 1));
    // This is where "text" was written: cursor (3, 3) in a window that starts at (5, 5) is screen
    // cell (7, 7).
    EXPECT_EQ(cells(7, 7, 4), run("    ", 0x07));
    EXPECT_FALSE(screen.blink());  // blinking stays as it was set

    for (int bad : {-1, 4, 7}) {
        screen.write("keep");
        screen.set_text_mode(bad);
        EXPECT_EQ(screen.text_mode(), 3);
        EXPECT_EQ(text(1, 1, 4), "keep");
        // The cursor goes home so that the next round writes "keep" at the start of row 1 again,
        // where the check looks for it.
        screen.move_cursor(1, 1);
    }
}

TEST_F(ScreenTest, TheEightByEightFontGivesFiftyRowsAndBackToTwentyFive) {
    screen.set_font8x8(true);
    EXPECT_TRUE(screen.font8x8());
    EXPECT_EQ(screen.rows(), 50);
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 80, 50}));
    // A window one row short of the screen keeps row 50 out of the scroll, as a status row.
    screen.set_window(1, 1, 80, 49);
    EXPECT_EQ(screen.window().bottom, 49);
    screen.write_at(50, 1, "status", 0x1F);
    EXPECT_EQ(text(50, 1, 6), "status");
    screen.move_cursor(1, 49);
    screen.write("\n");  // scrolls rows 1-49 only
    EXPECT_EQ(text(50, 1, 6), "status");

    screen.set_font8x8(false);
    EXPECT_FALSE(screen.font8x8());
    EXPECT_EQ(screen.rows(), 25);
    EXPECT_EQ(screen.window(), (pc::Rect{1, 1, 80, 25}));
    EXPECT_EQ(screen.cell(30, 1), (Cell{' ', 0x07}));  // beyond the rows: a blank
    EXPECT_EQ(screen.row_text(30), "");
}

TEST_F(ScreenTest, BlinkFlag) {
    EXPECT_TRUE(screen.blink());
    screen.set_blink(false);
    EXPECT_FALSE(screen.blink());
    screen.set_blink(true);
    EXPECT_TRUE(screen.blink());
}

// --- Direct writes ----------------------------------------------------------

TEST_F(ScreenTest, DirectWritesAreClippedAndLeaveTheCursor) {
    // The window and cursor are there only to be ignored: the writes below use screen coordinates,
    // and the cursor has to be at (2, 2) still when they are done.
    screen.set_window(10, 10, 20, 20);
    screen.move_cursor(2, 2);
    screen.write_at(1, 77, "abcdef", 0x1E);  // no wrap to row 2
    EXPECT_EQ(cells(1, 76, 5),
              (std::vector<Cell>{{' ', 0x07}, {'a', 0x1E}, {'b', 0x1E}, {'c', 0x1E}, {'d', 0x1E}}));
    EXPECT_EQ(cells(2, 1, 2), run("  ", 0x07));
    // The four letters fall on columns -1, 0, 1 and 2, so "a" and "b" are lost and "c" starts the
    // row.
    screen.write_at(2, -1, "abcd", 0x1E);  // the part left of column 1 is cut
    EXPECT_EQ(text(2, 1, 3), "cd ");
    screen.write_at(2, 1, "\r\n\a", 0x1E);  // bytes are glyphs here
    EXPECT_EQ(cells(2, 1, 3), (std::vector<Cell>{{13, 0x1E}, {10, 0x1E}, {7, 0x1E}}));
    EXPECT_EQ(pc::speaker.tones_started(), 0u);
    screen.write_at(0, 1, "x", 0x1E);
    screen.write_at(26, 1, "x", 0x1E);

    screen.fill(3, 78, 10, 0xDB, 0x0C);
    EXPECT_EQ(cells(3, 77, 4),
              (std::vector<Cell>{{' ', 0x07}, {0xDB, 0x0C}, {0xDB, 0x0C}, {0xDB, 0x0C}}));
    screen.fill(4, -2, 5, '#', 0x0C);  // columns -2..2: only 1 and 2 exist
    EXPECT_EQ(text(4, 1, 3), "## ");
    // A count of zero or less writes nothing and must not be taken as a very large one.
    screen.fill(5, 1, 0, '#', 0x0C);
    screen.fill(5, 1, -4, '#', 0x0C);
    EXPECT_EQ(text(5, 1, 1), " ");

    screen.put_cell(6, 80, Cell{'p', 0x5D});
    screen.put_cell(6, 81, Cell{'q', 0x5D});
    screen.put_cell(0, 1, Cell{'q', 0x5D});
    EXPECT_EQ(screen.cell(6, 80), (Cell{'p', 0x5D}));
    // With cells stored row after row, 80 to a row, an unchecked column 81 of row 6 would be
    // column 1 of row 7.
    EXPECT_EQ(screen.cell(7, 1), (Cell{' ', 0x07}));  // no wrap from 6,81

    EXPECT_EQ(cursor(), std::pair(2, 2));
    // Nothing above writes to these rows within the screen's limits, so a trace of the write to
    // row 26 would show up here.
    for (int row = 25; row >= 20; --row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
}

TEST_F(ScreenTest, OutOfRangeReadsGiveABlankNormalCell) {
    // Row 1 is filled so that a position pulled back to the nearest cell would return an 'x' in
    // 0x1E instead of the blank expected.
    screen.fill(1, 1, 80, 'x', 0x1E);
    for (auto [row, col] : {std::pair(0, 1), std::pair(1, 0), std::pair(26, 1), std::pair(1, 81),
                            std::pair(51, 1), std::pair(-1, -1)})
        EXPECT_EQ(screen.cell(row, col), (Cell{' ', 0x07})) << row << ',' << col;
}

// --- Framed windows and centred text ----------------------------------------

struct FrameCase {
    const char* name;
    pc::FrameChars chars;
};

TEST_F(ScreenTest, FrameWindowDrawsEachFrameSetOnTheEdge) {
    for (const FrameCase& set :
         {FrameCase{"single", pc::single_frame}, FrameCase{"double", pc::double_frame},
          FrameCase{"double top", pc::double_top_frame}}) {
        SCOPED_TRACE(set.name);
        screen.reset();
        letter_rows(1, 25);
        // A window and a cursor away from their defaults are set before drawing, so the last two
        // checks can show that frame_window changes neither.
        screen.set_window(2, 2, 70, 20);
        screen.move_cursor(5, 5);
        screen.set_frame_chars(set.chars);
        const pc::FrameChars& f = set.chars;
        // The arguments are left 3, top 2, right 7, bottom 5, then the frame's attribute, whether
        // to clear the inside, and the inside's attribute. The frame is drawn on the edge cells
        // themselves, which leaves three columns and two rows inside.
        screen.frame_window(3, 2, 7, 5, 0x1E, true, 0x1F);

        // Columns 2 to 8 are read, one more than the frame on each side, to catch drawing outside
        // the rectangle.
        EXPECT_EQ(cells(2, 2, 7), (std::vector<Cell>{{'b', 0x07},
                                                     {f.upper_left, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.upper_right, 0x1E},
                                                     {'b', 0x07}}));
        for (int row = 3; row <= 4; ++row)
            EXPECT_EQ(cells(row, 2, 7),
                      (std::vector<Cell>{{static_cast<std::uint8_t>('a' + row - 1), 0x07},
                                         {f.vertical, 0x1E},
                                         {' ', 0x1F},
                                         {' ', 0x1F},
                                         {' ', 0x1F},
                                         {f.vertical, 0x1E},
                                         {static_cast<std::uint8_t>('a' + row - 1), 0x07}}));
        EXPECT_EQ(cells(5, 3, 5), (std::vector<Cell>{{f.lower_left, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.horizontal, 0x1E},
                                                     {f.lower_right, 0x1E}}));
        EXPECT_EQ(text(6, 1, 8), "ffffffff");
        // The text window and cursor are left alone.
        EXPECT_EQ(screen.window(), (pc::Rect{2, 2, 70, 20}));
        EXPECT_EQ(cursor(), std::pair(5, 5));
    }
}

TEST_F(ScreenTest, FrameWindowWithoutClearKeepsTheInside) {
    letter_rows(1, 25);
    screen.frame_window(1, 1, 5, 4, 0x1E, false, 0x1F);
    // The literal is in pieces because a hex escape takes in all the hex digits that follow it:
    // written as one, "\xB3bbb" would be a single escape.
    EXPECT_EQ(text(2, 1, 6),
              "\xB3"
              "bbb"
              "\xB3"
              "b");
    // The inside keeps its old attribute as well as its letters; 0x1F is not used when the clear
    // flag is false.
    EXPECT_EQ(screen.cell(2, 2), (Cell{'b', 0x07}));
}

// A title starts at left + (width - length) / 2, rounded down, after being cut to width - 2.
// Between columns 10 and 21 the width is 12, so twenty characters are cut to ten and start at 10 +
// (12 - 10) / 2 = 11.
struct TitleCase {
    int left, right;
    const char* title;
    int start;          // first column of the title
    const char* shown;  // what of it is shown
};

TEST_F(ScreenTest, FrameTitlesAreCentredAndCutToTheWidthLessTwo) {
    const TitleCase cases[] = {
        {1, 30, "BBS Selection", 9, "BBS Selection"},         // 1 + (30 - 13) / 2
        {1, 80, "Flipstakes Setup", 33, "Flipstakes Setup"},  // 1 + (80 - 16) / 2
        {1, 12, "Com Port", 3, "Com Port"},                   // 1 + (12 - 8) / 2
        {10, 21, "A Title Far Too Long", 11, "A Title Fa"},   // cut to 10, between the corners
        {10, 21, "0123456789", 11, "0123456789"},             // exactly the width less 2
        {5, 6, "X", 0, ""},                                   // no room at all
    };
    for (const TitleCase& c : cases) {
        SCOPED_TRACE(c.title);
        screen.reset();
        // The title has an attribute of its own, 0x1B, which neither the frame nor the inside
        // uses, so its cells can be counted below by attribute alone.
        screen.frame_window(c.left, 1, c.right, 4, 0x1E, true, 0x1F, c.title, 0x1B);
        EXPECT_EQ(screen.cell(1, c.left), (Cell{pc::single_frame.upper_left, 0x1E}));
        EXPECT_EQ(screen.cell(1, c.right), (Cell{pc::single_frame.upper_right, 0x1E}));
        const std::string shown = c.shown;
        if (!shown.empty()) {
            EXPECT_EQ(cells(1, c.start, static_cast<int>(shown.size())), run(shown, 0x1B));
            // Left of it the frame: the corner when the title fills the edge.
            EXPECT_EQ(screen.cell(1, c.start - 1).ch, c.start - 1 == c.left
                                                          ? pc::single_frame.upper_left
                                                          : pc::single_frame.horizontal);
        }
        // Counting along the whole top edge catches a title that is too long or that shows where
        // none fits; comparing only the expected cells would miss both.
        int title_cells = 0;
        for (int col = c.left; col <= c.right; ++col)
            title_cells += screen.cell(1, col).attr == 0x1B;
        EXPECT_EQ(title_cells, static_cast<int>(shown.size()));
    }
}

TEST_F(ScreenTest, FrameWindowNeedsTwoColumnsAndTwoRows) {
    // One column, one row, and a right edge before the left: each draws nothing at all, not even
    // the title.
    screen.frame_window(5, 5, 5, 9, 0x1E, true, 0x1F, "T", 0x1B);
    screen.frame_window(5, 5, 9, 5, 0x1E, true, 0x1F, "T", 0x1B);
    screen.frame_window(9, 5, 5, 9, 0x1E, true, 0x1F, "T", 0x1B);
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
}

TEST_F(ScreenTest, FrameWindowIsClippedAtTheScreenEdge) {
    screen.frame_window(75, 20, 90, 30, 0x1E, true, 0x1F, "Title", 0x1B);
    EXPECT_EQ(screen.cell(20, 75), (Cell{pc::single_frame.upper_left, 0x1E}));
    EXPECT_EQ(screen.cell(21, 75), (Cell{pc::single_frame.vertical, 0x1E}));
    // Clipping does not move the frame in: its right side would be at column 90, so column 80 is
    // still inside and shows a blank in the inside's attribute.
    EXPECT_EQ(screen.cell(21, 80), (Cell{' ', 0x1F}));
    EXPECT_EQ(screen.cell(19, 75), (Cell{' ', 0x07}));
}

// --- Windows that open and close -------------------------------------------

pc::Screen::WindowPlan window_plan(pc::Rect rect, bool save) {
    // The three attributes differ so that the inside, the frame and the title can be told apart in
    // one cell. The frame characters are not the set the screen has after a reset, which shows
    // whether a window really uses its own.
    pc::Screen::WindowPlan plan;
    plan.rect = rect;
    plan.save_covered = save;
    plan.interior_attr = 0x1F;
    plan.frame_attr = 0x1E;
    plan.title_attr = 0x1B;
    plan.title = "Com Port";
    plan.frame_chars = pc::double_top_frame;
    return plan;
}

TEST_F(ScreenTest, AShownWindowIsFramedInItsOwnCharactersAndClosingTakesItAway) {
    letter_rows(1, 25);
    screen.set_attribute(0x07);
    // A window takes two steps: make_window puts it on the list of open windows and show_window
    // draws the one made last. It counts as open from the first step, so it needs a close_window
    // even if it is never shown.
    ASSERT_TRUE(screen.make_window(window_plan({1, 1, 12, 6}, false)));
    EXPECT_EQ(screen.row_text(1).substr(0, 12), std::string(12, 'a'))
        << "nothing shows before the second step";
    ASSERT_TRUE(screen.show_window());
    // The rectangle is 12 wide and the title 8 long, so the title starts in column 1 + (12 - 8) /
    // 2 = 3 and leaves one frame cell on each side before the corners.
    EXPECT_EQ(cells(1, 1, 12), (std::vector<Cell>{{0xD5, 0x1E},
                                                  {0xCD, 0x1E},
                                                  {'C', 0x1B},
                                                  {'o', 0x1B},
                                                  {'m', 0x1B},
                                                  {' ', 0x1B},
                                                  {'P', 0x1B},
                                                  {'o', 0x1B},
                                                  {'r', 0x1B},
                                                  {'t', 0x1B},
                                                  {0xCD, 0x1E},
                                                  {0xB8, 0x1E}}));
    EXPECT_EQ(cells(3, 1, 3), (std::vector<Cell>{{0xB3, 0x1E}, {' ', 0x1F}, {' ', 0x1F}}));
    EXPECT_EQ(screen.cell(6, 1), (Cell{0xD4, 0x1E}));
    EXPECT_EQ(screen.cell(6, 12), (Cell{0xBE, 0x1E}));
    // The plan's characters serve that window only; the set the screen uses for frame_window is
    // still the single one.
    EXPECT_EQ(screen.frame_chars().upper_left, pc::single_frame.upper_left);
    EXPECT_EQ(screen.open_windows(), 1);

    // Not saved: its rectangle is blanked in the current attribute.
    screen.set_attribute(0x00);
    screen.close_window();
    EXPECT_EQ(screen.open_windows(), 0);
    std::vector<Cell> blanked = run(std::string(12, ' '), 0x00);
    // Column 13 is just outside the rectangle and keeps its letter.
    blanked.push_back({'a', 0x07});
    EXPECT_EQ(cells(1, 1, 13), blanked);
    EXPECT_EQ(text(6, 1, 13), "            f");
    EXPECT_EQ(text(7, 1, 12), "gggggggggggg");
}

TEST_F(ScreenTest, ASavedWindowGivesTheCoveredCellsBackNewestFirst) {
    letter_rows(1, 25);
    ASSERT_TRUE(screen.make_window(window_plan({2, 2, 20, 8}, true)));
    ASSERT_TRUE(screen.show_window());
    // The second window overlaps the first in columns 10 to 20 of rows 5 to 8, so what it saves
    // there is part of the first window. Closing therefore has to run from the newest back; the
    // other way round would put old cells over a window still open.
    ASSERT_TRUE(screen.make_window(window_plan({10, 5, 30, 12}, true)));
    ASSERT_TRUE(screen.show_window());
    EXPECT_EQ(screen.open_windows(), 2);
    screen.close_window();
    // The first window is back where the second covered it.
    EXPECT_EQ(screen.cell(5, 10), (Cell{' ', 0x1F}));
    EXPECT_EQ(screen.cell(8, 20), (Cell{0xBE, 0x1E}));
    // Row 9 lies below the first window, so here the second one covered plain letters, and those
    // come back.
    EXPECT_EQ(text(9, 10, 21), std::string(21, 'i'));
    screen.close_window();
    for (int row = 1; row <= 13; ++row)
        EXPECT_EQ(screen.row_text(row), std::string(80, static_cast<char>('a' + row - 1)));
}

TEST_F(ScreenTest, AWindowThatCannotBeMadeOrShownSaysSoAndDrawsNothing) {
    letter_rows(1, 25);
    // Short of memory after one window: the next is refused, and so is
    // every one after it.
    screen.fail_window_after(1);
    EXPECT_TRUE(screen.make_window(window_plan({1, 1, 12, 6}, false)));
    EXPECT_FALSE(screen.make_window(window_plan({1, 1, 12, 6}, false)));
    EXPECT_FALSE(screen.make_window(window_plan({1, 1, 12, 6}, true)));
    EXPECT_EQ(screen.open_windows(), 1);
    screen.close_window();  // made, never shown: the screen stays
    // -1 lifts the limit; otherwise the windows made in the loop below would be refused at the
    // first step, before show_window could be tried.
    screen.fail_window_after(-1);

    // In order: past the right edge, past the bottom, left of column 1, a single column, a single
    // row. Unlike frame_window, show_window refuses a rectangle that leaves the screen instead of
    // clipping it.
    const pc::Rect unshowable[] = {
        {70, 20, 81, 25}, {1, 20, 10, 26}, {0, 1, 5, 5}, {5, 5, 5, 9}, {5, 5, 9, 5}};
    for (const pc::Rect& rect : unshowable) {
        SCOPED_TRACE(::testing::Message()
                     << rect.left << "," << rect.top << "-" << rect.right << "," << rect.bottom);
        // The rectangle is judged only when the window is shown, so making it succeeds even for
        // these.
        ASSERT_TRUE(screen.make_window(window_plan(rect, true)));
        EXPECT_FALSE(screen.show_window());
        // A window that failed to show is still open and has to be closed, or the check after the
        // loop would find one where it expects none.
        screen.close_window();
    }
    EXPECT_FALSE(screen.show_window()) << "no window made";
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(screen.row_text(row), std::string(80, static_cast<char>('a' + row - 1)));
}

TEST_F(ScreenTest, WriteCentredStartsHalfTheLengthLeftOfTheCentre) {
    const std::string text32(32, '=');
    // The start is the centre less half the length, and the centre is 40 unless given: 40 - 16 =
    // 24, so the text covers columns 24 to 55. For "abc" the half rounds down to 1, which gives
    // column 39.
    screen.write_centred(2, text32, 0x1E);
    EXPECT_EQ(screen.cell(2, 23), (Cell{' ', 0x07}));
    EXPECT_EQ(cells(2, 24, 32), run(text32, 0x1E));
    EXPECT_EQ(screen.cell(2, 56), (Cell{' ', 0x07}));

    screen.write_centred(3, "abc", 0x1E);  // 40 - 1
    EXPECT_EQ(text(3, 38, 5), " abc ");
    screen.write_centred(4, "ab", 0x0B, 10);  // a centre of its own: 10 - 1
    EXPECT_EQ(cells(4, 9, 2), run("ab", 0x0B));
    EXPECT_EQ(cursor(), std::pair(1, 1));
}

// --- Changes ----------------------------------------------------------------

TEST_F(ScreenTest, VersionMovesOnEveryChange) {
    using Change = void (*)();
    // The lambdas capture nothing, so they convert to plain function pointers and act on the
    // global screen. They run in this order with no reset between them: "show" finds the cursor
    // that "hide" hid, and "blink" turns off what the reset left on.
    const std::pair<const char*, Change> changes[] = {
        {"write", [] { screen.write("a"); }},
        {"write_char", [] { screen.write_char('a'); }},
        {"write_glyphs", [] { screen.write_glyphs("ab"); }},
        {"cursor", [] { screen.move_cursor(5, 5); }},
        {"hide", [] { screen.hide_cursor(); }},
        {"show", [] { screen.show_cursor(); }},
        {"blink", [] { screen.set_blink(false); }},
        {"window", [] { screen.set_window(2, 2, 10, 10); }},
        {"mode", [] { screen.set_text_mode(1); }},
        {"font", [] { screen.set_font8x8(true); }},
        {"clear", [] { screen.clear_window(); }},
        {"eol", [] { screen.clear_to_end_of_line(); }},
        {"rect", [] { screen.clear_rect(1, 1, 2, 2, 0x07); }},
        {"insert", [] { screen.insert_line(); }},
        {"delete", [] { screen.delete_line(); }},
        {"put_cell",
         [] {
             screen.put_cell(1, 1, Cell{'x', 0x07});
         }},
        {"write_at", [] { screen.write_at(1, 1, "x", 0x07); }},
        {"fill", [] { screen.fill(1, 1, 3, 'x', 0x07); }},
        {"frame", [] { screen.frame_window(1, 1, 5, 5, 0x07, true, 0x07); }},
        {"centred", [] { screen.write_centred(1, "x", 0x07); }},
    };
    for (const auto& [name, change] : changes) {
        const std::uint64_t before = screen.version();
        // Only a rise is asked for, not a step of one, since a single call may count as several
        // changes.
        change();
        EXPECT_GT(screen.version(), before) << name;
    }
    const std::uint64_t before = screen.version();
    (void)screen.cell(1, 1);
    (void)screen.row_text(1);
    (void)screen.attribute();
    // Reading must leave the version as it is, or code that compares versions to detect a change
    // would see one after merely looking at the screen.
    EXPECT_EQ(screen.version(), before);
}

}  // namespace
