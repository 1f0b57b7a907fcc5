// The game's small prompts and number texts: money with thousands
// separators, numbers typed as text, the key prompt and the message rows.
#include "game/prompts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "door/input.h"
#include "door/state.h"
#include "game/state.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

int foreground_at(int row, int column) {
    return pc::screen.cell(row, column).attr & 0x0F;
}

// A local logon as start-up leaves it; connect_caller puts a caller on COM1
// whose bytes the test reads.
class Prompts : public ::testing::Test {
  protected:
    void SetUp() override { testpc::start_local_ansi_caller(true); }

    void connect_caller() { testpc::connect_caller(pc, far); }

    std::string received() { return pc.line_received(far); }

    TestPc pc;
    int far = -1;
};

TEST(MoneyText, RoundsHalvesAwayFromZeroAndGroupsThousands) {
    const struct {
        double money;
        const char* text;
    } cases[] = {
        {0, "0"},
        {0.4, "0"},
        {0.5, "1"},
        {12.5, "13"},
        {100, "100"},
        {999.5, "1,000"},
        {2500, "2,500"},
        {1234567.5, "1,234,568"},
        {1000000, "1,000,000"},
        {-0.4, "0"},
        {-2.5, "-3"},
        {-1000, "-1,000"},
        {-123456, "-123,456"},
        {1e15, "1,000,000,000,000,000"},
    };
    for (const auto& c : cases) EXPECT_EQ(game::money_text(c.money), c.text) << c.money;
}

TEST(InsertCommas, PutsACommaBeforeEveryThirdDigitFromTheRight) {
    const struct {
        const char* digits;
        const char* text;
    } cases[] = {
        {"", ""},
        {"1", "1"},
        {"12", "12"},
        {"100", "100"},
        {"1000", "1,000"},
        {"12345", "12,345"},
        {"123456", "123,456"},
        {"1000000", "1,000,000"},
        {"1234567", "1,234,567"},
    };
    for (const auto& c : cases) {
        common::Text text(c.digits);
        game::insert_commas(text);
        EXPECT_EQ(text, c.text) << c.digits;
    }
}

TEST(NumberText, TextToLongIsZeroForAnythingButAWholeNumber) {
    const struct {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"42", 42},        {" 42", 42},
        {"42 ", 0},        {"-7", -7},
        {"+7", 7},         {"$1F", 31},
        {"$ff", 255},      {"abc", 0},
        {"+", 0},          {"$", 0},
        {"", 0},           {"2147483647", 2147483647},
        {"2147483648", 0}, {"-2147483647", -2147483647},
    };
    for (const auto& c : cases) EXPECT_EQ(game::text_to_long(c.text), c.value) << c.text;
}

TEST(NumberText, TextToIntKeepsTheLow16BitsAsSigned) {
    const struct {
        const char* text;
        std::int16_t value;
    } cases[] = {
        {"3", 3}, {"", 0}, {"x", 0}, {"-3", -3}, {"32767", 32767}, {"40000", -25536}, {"65537", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(game::text_to_int(c.text), c.value) << c.text;
}

TEST(NumberText, IntToTextAndSpaces) {
    EXPECT_EQ(game::int_to_text(0), "0");
    EXPECT_EQ(game::int_to_text(-5), "-5");
    EXPECT_EQ(game::int_to_text(2147483647), "2147483647");
    EXPECT_EQ(game::int_to_text(INT32_MIN), "-2147483648");
    EXPECT_EQ(game::spaces(0), "");
    EXPECT_EQ(game::spaces(5), "     ");
    EXPECT_EQ(game::spaces(255).size(), 255u);
}

TEST_F(Prompts, PressAnyKeyShowsSixColouredPiecesAndTakesOneKey) {
    connect_caller();
    pc.type("xy");
    game::press_any_key();
    EXPECT_EQ(received(),
              "\x1b[1;31mPress \x1b[1;37m[\x1b[1;31mAny Key\x1b[1;37m]\x1b[1;31m To Continue"
              "\x1b[1;37m:");
    EXPECT_EQ(TestPc::row(1), "Press [Any Key] To Continue:");
    EXPECT_EQ(foreground_at(1, 1), 12);   // Press
    EXPECT_EQ(foreground_at(1, 7), 15);   // [
    EXPECT_EQ(foreground_at(1, 8), 12);   // Any Key
    EXPECT_EQ(foreground_at(1, 15), 15);  // ]
    EXPECT_EQ(foreground_at(1, 28), 15);  // :
    // The prompt stays, the cursor after the colon, the colour white.
    EXPECT_EQ(pc::screen.cursor_column(), 29);
    EXPECT_EQ(pc::screen.attribute() & 0x0F, 15);
    // Only the first key was taken.
    EXPECT_EQ(door::read_key(), 'y');
}

TEST_F(Prompts, ClearRowsFromClearsUpTo23AndNeverTheRowsBelow) {
    connect_caller();
    for (int row = 1; row <= 24; ++row) pc::screen.write_at(row, 1, "row text", 0x07);
    game::clear_rows_from(21);
    EXPECT_EQ(received(), "\x1b[21;1H\x1b[K\r\n\x1b[22;1H\x1b[K\r\n\x1b[23;1H\x1b[K\r\n");
    for (int row = 1; row <= 20; ++row) EXPECT_EQ(TestPc::row(row), "row text") << row;
    for (int row = 21; row <= 23; ++row) EXPECT_EQ(TestPc::row(row), "") << row;
    EXPECT_EQ(TestPc::row(24), "row text");
    EXPECT_EQ(pc::screen.cursor_row(), 24);
    EXPECT_EQ(pc::screen.cursor_column(), 1);

    game::clear_rows_from(24);
    game::clear_rows_from(255);
    EXPECT_EQ(received(), "");
    EXPECT_EQ(TestPc::row(24), "row text");
}

TEST_F(Prompts, BlankLineClearToEndOfLineAndPause) {
    connect_caller();
    game::blank_line();
    game::clear_to_eol();
    EXPECT_EQ(received(), "\r\n\x1b[K");
    std::int64_t before = pc.clock.milliseconds();
    game::pause(2000);
    EXPECT_EQ(pc.clock.milliseconds() - before, 2000);
}

}  // namespace
