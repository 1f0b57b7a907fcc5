// The board: the card faces, the title art with its face-down slots, and
// the faces drawn into the slots, as the caller receives them byte for byte
// and as the sysop's screen shows them cell by cell.
#include "game/board.h"

#include <gtest/gtest.h>

#include <string>

#include "door/state.h"
#include "game/state.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Each attribute byte holds the background in its high four bits and the foreground in its low
// four: 0x74 is red (4) on grey (7), and 0x7F is bright white (F) on the same grey.
constexpr std::uint8_t red_on_black = 0x04, white_on_black = 0x0F, grey_on_black = 0x07,
                       yellow_on_black = 0x0E, brown_on_black = 0x06, red_on_grey = 0x74,
                       white_on_grey = 0x7F;

std::string times(int n, char c) {
    return std::string(static_cast<std::size_t>(n), c);
}

// Row and column count from 1. TestPc::row leaves off trailing blanks, so the padding keeps substr
// within the string and makes an empty stretch read as spaces; cells_text(4, 10, 7) returns
// columns 10 to 16.
std::string cells_text(int row, int column, int count) {
    return std::string(TestPc::row(row) + times(80, ' ')).substr(column - 1, count);
}

// A door started for an ANSI caller on COM1, whose far end is the caller's
// terminal.
class BoardTest : public ::testing::Test {
  protected:
    // The reset comes first so that the settings after it stand, and the far end is attached
    // before the line is opened. If the open fails, the assertion ends the set-up and GoogleTest
    // skips the test body.
    void SetUp() override {
        testpc::reset_flipstk();
        door::state.caller_ansi = true;
        door::state.colour_codes = true;
        pc::screen.set_window(1, 1, 80, 24);
        far = pc.attach_line(0);
        door::state.line_port = 0;
        ASSERT_TRUE(serial::line_open(false, 0));
        game::build_card_faces();
    }

    // What the caller's terminal has received. The line hands on what it
    // still holds at each call, so reading and calling take turns until
    // nothing more comes.
    std::string received() {
        // Reading takes the bytes off the line, so a call whose result is ignored serves to
        // discard earlier output before the part under test.
        std::string bytes;
        for (;;) {
            serial::line_char_waiting();
            std::string more = pc.line_received(far);
            if (more.empty()) return bytes;
            bytes += more;
        }
    }

    // Every cell of a slot's 7 by 5 block holds the byte in the attribute.
    static void expect_face_down(int top, int left) {
        for (int row = top; row < top + 5; ++row)
            for (int column = left; column < left + 7; ++column) {
                pc::Cell cell = pc::screen.cell(row, column);
                EXPECT_EQ(cell.ch, 0xB0) << row << "," << column;
                EXPECT_EQ(cell.attr, red_on_grey) << row << "," << column;
            }
    }

    // The attribute is checked in all 35 cells because text alone cannot tell a painted blank from
    // an untouched one. The two checks at the end sample one cell just right of the slot and one
    // just below it.
    static void expect_face(int top, int left, const std::string& first, const std::string& last) {
        EXPECT_EQ(cells_text(top, left, 7), first);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(cells_text(top + i, left, 7), times(7, ' '));
        EXPECT_EQ(cells_text(top + 4, left, 7), last);
        for (int row = top; row < top + 5; ++row)
            for (int column = left; column < left + 7; ++column)
                EXPECT_EQ(pc::screen.cell(row, column).attr, white_on_grey) << row << "," << column;
        // Nothing spills over the slot's edges.
        EXPECT_NE(pc::screen.cell(top, left + 7).attr, white_on_grey);
        EXPECT_NE(pc::screen.cell(top + 5, left).attr, white_on_grey);
    }

    TestPc pc;
    int far = -1;
};

const std::string reset = "\x1b[0;37;40m";
// The leading 0 clears the colours left by the slot. Bold with foreground 37 and background 47
// then gives the screen attribute 0x7F.
const std::string face_colours = "\x1b[0;37;40m\x1b[1;47m";

TEST_F(BoardTest, EveryValueHasItsFiveFaceLines) {
    struct Case {
        int value;
        const char* first;
        const char* last;
    } cases[] = {
        {2, "2      ", "      2"},  {3, "3      ", "      3"},  {4, "4      ", "      4"},
        {5, "5      ", "      5"},  {6, "6      ", "      6"},  {7, "7      ", "      7"},
        {8, "8      ", "      8"},  {9, "9      ", "      9"},  {10, "10     ", "     10"},
        {11, "J      ", "      J"}, {12, "Q      ", "      Q"}, {13, "K      ", "      K"},
        {14, "A      ", "      A"},
    };
    for (const Case& c : cases) {
        // The table is indexed by the card's value itself, from 2 to 14, with jack, queen, king
        // and ace as 11 to 14.
        const common::Text* lines = game::game.card_faces.lines[c.value];
        // Only the first line sets the colours and only the last one resets them. The three blank
        // lines between rely on what came before, so a face must be sent whole and in order.
        EXPECT_EQ(lines[0].str(), face_colours + c.first) << c.value;
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(lines[i].str(), "       ") << c.value;
        EXPECT_EQ(lines[4].str(), std::string(c.last) + "\x1b[0m") << c.value;

        game::fetch_face(static_cast<std::int16_t>(c.value));
        for (int i = 0; i < 5; ++i) EXPECT_EQ(game::game.face_buffer[i], lines[i]) << c.value;
    }
    EXPECT_EQ(received(), "");  // building the table shows nothing
}

TEST_F(BoardTest, TheBoardReachesTheCallerByteForByte) {
    game::draw_board();

    std::string expected = "\x1b[2J";
    // 75 characters from column 3 fill columns 3 to 77.
    expected += reset + "\x1b[31m\x1b[1;3H" + times(75, '\xDC');
    expected +=
        "\x1b[2;5H"
        "\x1b[1;37mFlipstakes\x1b[0;37;40m! \x1b[1;33mFlipstakes\x1b[0;33;40m! "
        "\x1b[1;37mFlipstakes\x1b[0;37;40m! \x1b[1;33mFlipstakes\x1b[0;33;40m! "
        "\x1b[1;37mFlipstakes\x1b[0;37;40m! \x1b[1;33mFlipstakes\x1b[0;33;40m!";
    // No full reset is needed here: the last "!" left a black background without bold, so setting
    // red is enough.
    expected += "\x1b[31m\x1b[3;3H" + times(75, '\xDF');
    // Only the background changes; the red of the lower bar stays in force, which gives the slots
    // red on grey.
    expected += "\x1b[47m";
    const std::string slot = times(7, '\xB0');
    // The slots of a band are drawn together, one screen row at a time across all of them, not
    // slot by slot. The order matters because the whole byte stream is compared.
    for (int row = 4; row <= 8; ++row)
        for (int column : {3, 17, 26})
            expected += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + slot;
    for (int row = 10; row <= 14; ++row)
        for (int column : {3, 17, 26, 35})
            expected += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + slot;
    for (int row = 16; row <= 20; ++row)
        for (int column : {3, 17, 26, 35, 44})
            expected += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H" + slot;
    expected += "\x1b[22;1H\x1b[0m";

    EXPECT_EQ(received(), expected);
}

TEST_F(BoardTest, TheSysopSeesTheBarsTheBannerAndTwelveFaceDownSlots) {
    // Text already on the screen must be gone afterwards, so the exact row checks below also show
    // that the board clears the screen first.
    pc::screen.write("left over");
    game::draw_board();

    EXPECT_EQ(cells_text(1, 1, 80), "  " + times(75, '\xDC') + "   ");
    EXPECT_EQ(cells_text(3, 1, 80), "  " + times(75, '\xDF') + "   ");
    for (int column = 3; column <= 77; ++column) {
        EXPECT_EQ(pc::screen.cell(1, column).attr, red_on_black);
        EXPECT_EQ(pc::screen.cell(3, column).attr, red_on_black);
    }
    EXPECT_EQ(TestPc::row(2),
              "    Flipstakes! Flipstakes! Flipstakes! Flipstakes! Flipstakes! Flipstakes!");
    // Names white and yellow by turns, each "!" in the name's darker shade.
    for (int group = 0; group < 6; ++group) {
        // A group takes 12 columns: ten letters, the "!" and a space. The sixth starts at 5 + 5 *
        // 12 = 65, which puts its "!" in column 75.
        const int column = 5 + group * 12;
        const bool white = group % 2 == 0;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(pc::screen.cell(2, column + i).attr, white ? white_on_black : yellow_on_black)
                << group;
        EXPECT_EQ(pc::screen.cell(2, column + 10).attr, white ? grey_on_black : brown_on_black)
            << group;
    }
    EXPECT_EQ(pc::screen.cell(2, 75).ch, '!');

    for (int column : {3, 17, 26}) expect_face_down(4, column);
    for (int column : {3, 17, 26, 35}) expect_face_down(10, column);
    for (int column : {3, 17, 26, 35, 44}) expect_face_down(16, column);
    EXPECT_EQ(TestPc::row(9), "");
    EXPECT_EQ(TestPc::row(15), "");
    EXPECT_EQ(cells_text(4, 10, 7), times(7, ' '));  // the gap between slots

    EXPECT_EQ(pc::screen.cursor_row(), 22);
    EXPECT_EQ(pc::screen.cursor_column(), 1);
    EXPECT_EQ(pc::screen.attribute(), grey_on_black);
}

TEST_F(BoardTest, TheCurrentCardIsDrawnIntoItsPositionsSlot) {
    // Positions run from the bottom band upwards: 1 to 4 at row 16, 5 to 7 at row 10, 8 and 9 at
    // row 4. None uses column 3, where the spares go.
    struct Case {
        std::int16_t position;
        int top, left;
    } cases[] = {{1, 16, 17}, {2, 16, 26}, {3, 16, 35}, {4, 16, 44}, {5, 10, 17},
                 {6, 10, 26}, {7, 10, 35}, {8, 4, 17},  {9, 4, 26}};
    for (const Case& c : cases) {
        // A fresh board for each case removes the face drawn before, and the bytes it sends are
        // dropped so that only the card's own output is compared.
        game::draw_board();
        received();
        game::game.round.position = c.position;
        // 10 is the only value with a two-character face, so it also shows that the padding keeps
        // the lines seven wide.
        game::game.round.cards[c.position] = 10;

        game::draw_current_card();

        expect_face(c.top, c.left, "10     ", "     10");
        std::string expected;
        for (int i = 0; i < 5; ++i)
            expected += "\x1b[" + std::to_string(c.top + i) + ";" + std::to_string(c.left) + "H" +
                        game::game.card_faces.lines[10][i].str();
        // The cursor move needs no colour code after it, since the face's last line already ended
        // with a reset.
        expected += "\x1b[22;1H";
        EXPECT_EQ(received(), expected) << c.position;
        EXPECT_EQ(pc::screen.cursor_row(), 22) << c.position;
        EXPECT_EQ(pc::screen.cursor_column(), 1) << c.position;
        // A face leaves the default attributes behind.
        EXPECT_EQ(pc::screen.attribute(), grey_on_black) << c.position;
    }
}

TEST_F(BoardTest, ASpareIsDrawnInColumnThreeOfItsRowAndTheCursorStaysAfterIt) {
    // Spare rows count from the bottom of the screen, so row 1 starts at screen row 16 and row 3
    // at row 4.
    struct Case {
        int row, top;
        std::int16_t value;
        const char* first;
        const char* last;
    } cases[] = {{1, 16, 14, "A      ", "      A"},
                 {2, 10, 2, "2      ", "      2"},
                 {3, 4, 12, "Q      ", "      Q"}};
    for (const Case& c : cases) {
        game::draw_board();
        received();
        game::game.round.spares[c.row] = c.value;

        game::draw_spare_card(c.row);

        expect_face(c.top, 3, c.first, c.last);
        std::string expected;
        for (int i = 0; i < 5; ++i)
            expected += "\x1b[" + std::to_string(c.top + i) + ";3H" +
                        game::game.card_faces.lines[c.value][i].str();
        EXPECT_EQ(received(), expected) << c.row;
        // Unlike a current card, a spare is followed by no move to row 22. The last seven
        // characters start in column 3 and leave the cursor in column 10 of the slot's bottom row.
        EXPECT_EQ(pc::screen.cursor_row(), c.top + 4) << c.row;
        EXPECT_EQ(pc::screen.cursor_column(), 10) << c.row;
    }
}

}  // namespace
