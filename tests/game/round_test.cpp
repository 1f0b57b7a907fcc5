// The card game round: the deal, and the betting loop played on the test
// PC with chosen cards. A caller types each key only when the game waits
// for one, and the screen is photographed at every wait and every pause,
// so each message is seen where, and in the colour, it was shown.
#include "game/round.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "door/state.h"
#include "game/board.h"
#include "game/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "tests/support/door_setup.h"
#include "tests/support/key_pacer.h"
#include "tests/support/player_file.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::player_record;
using testpc::Shot;
using testpc::TestPc;
using Caller = testpc::KeyPacer;

constexpr std::uint8_t grey = 0x07, light_green = 0x0A, light_red = 0x0C, yellow = 0x0E,
                       white = 0x0F, face = 0x7F, face_down = 0x74;

// A face-up card of the value in the slot at (top, left) of a shot.
void expect_face(const Shot& shot, int top, int left, const std::string& label) {
    const std::string pad(7 - label.size(), ' ');
    EXPECT_EQ(shot.text(top, left, 7), label + pad) << top << "," << left;
    EXPECT_EQ(shot.text(top + 4, left, 7), pad + label) << top << "," << left;
    EXPECT_EQ(shot.attr(top + 2, left + 3), face) << top << "," << left;
}

void expect_face_down(const Shot& shot, int top, int left) {
    EXPECT_EQ(shot.text(top, left, 7), std::string(7, '\xB0')) << top << "," << left;
    EXPECT_EQ(shot.attr(top, left), face_down) << top << "," << left;
}

// ---------------------------------------------------------------------------
// The deal

TEST(CardValue, RoundsHalvesAwayFromZeroOverTheRangeTwoToFourteen) {
    struct Case {
        double r;
        int value;
    } cases[] = {
        {0.0, 2},     {0.0390625, 2}, {0.125, 4},
        {0.375, 7},                                 // 4.5 -> 5, not 4
        {0.5, 8},     {0.625, 10},    {0.875, 13},  // 10.5 -> 11, not 10
        {0.9375, 13}, {0.96875, 14},  {std::nextafter(1.0, 0.0), 14},
    };
    for (const Case& c : cases) EXPECT_EQ(game::card_value(c.r), c.value) << c.r;
}

class DealTest : public ::testing::Test {
  protected:
    void SetUp() override { testpc::reset_flipstk(); }
    TestPc pc_;
};

TEST_F(DealTest, TwelveDrawsInOrderSeededFromTheTimeOfDay) {
    game::RoundState& round = game::game.round;
    round.position = 6;
    round.change_used[1] = round.change_used[2] = round.change_used[3] = 1;
    pc_.clock.set({1991, 2, 1, 5}, {13, 45, 10, 37});

    game::deal_cards();

    // The seed 0D2D0A25h (13:45:10.37) gives these twelve draws.
    using Values = std::vector<std::int16_t>;
    EXPECT_EQ(Values(round.cards + 1, round.cards + 10), (Values{13, 14, 8, 9, 7, 12, 9, 7, 10}));
    EXPECT_EQ(Values(round.spares + 1, round.spares + 4), (Values{5, 6, 9}));
    EXPECT_EQ(round.position, 1);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(round.change_used[row], 0) << row;

    const game::RoundState first = round;
    pc_.clock.set({1991, 2, 1, 5}, {13, 45, 10, 38});
    game::deal_cards();
    EXPECT_FALSE(std::equal(first.cards + 1, first.cards + 10, round.cards + 1));
}

// Over many deals every value comes up; 2 and 14 half as often as the rest.
TEST_F(DealTest, ValuesComeAsTheRoundingSpreadsThem) {
    int counts[15] = {};
    int total = 0;
    for (int second = 0; second < 60; ++second)
        for (int hundredth = 0; hundredth < 100; ++hundredth) {
            pc_.clock.set({1991, 2, 1, 5}, {20, 15, second, hundredth});
            game::deal_cards();
            const game::RoundState& round = game::game.round;
            for (int i = 1; i <= 9; ++i) ++counts[round.cards[i]];
            for (int row = 1; row <= 3; ++row) ++counts[round.spares[row]];
            total += 12;
        }
    EXPECT_EQ(counts[0] + counts[1], 0);
    int in_range = 0;
    for (int value = 2; value <= 14; ++value) {
        const double share = static_cast<double>(counts[value]) / total;
        const double expected = value == 2 || value == 14 ? 1.0 / 24 : 1.0 / 12;
        EXPECT_NEAR(share, expected, expected * 0.15) << value;
        in_range += counts[value];
    }
    EXPECT_EQ(in_range, total);
}

// ---------------------------------------------------------------------------
// The betting loop

// A caller logged in as for a local game, with chosen cards and money.
class RoundTest : public ::testing::Test {
  protected:
    void SetUp() override { pc::use_clock(&caller_); }
    void TearDown() override { pc::use_clock(&pc_.clock); }

    // The round as the deal leaves it, with these cards (positions 1 to 9)
    // and spares (rows 1 to 3), and the caller's money.
    void start(double money, std::vector<std::int16_t> cards,
               std::vector<std::int16_t> spares = {2, 2, 2}) {
        testpc::start_local_ansi_caller(true);
        game::build_card_faces();
        game::game.current_player.name = "Mary Jones";
        game::game.current_player.plays_left = 1;
        game::game.current_player.money = money;
        game::game.current_player.last_time_in = today;
        game::game.record_number = 1;
        for (std::size_t i = 0; i < cards.size(); ++i) game::game.round.cards[i + 1] = cards[i];
        for (std::size_t i = 0; i < spares.size(); ++i) game::game.round.spares[i + 1] = spares[i];
        game::game.round.position = 1;
        caller_.reset();
    }

    int play() {
        const int code = pc_.run([] { game::play_round(); });
        EXPECT_EQ(caller_.keys_left(), 0u) << "the game ended before the script";
        return code;
    }

    double money() const { return game::game.current_player.money; }

    static constexpr std::int32_t today = 142842;  // 2 February 1991
    TestPc pc_;
    Caller caller_{pc_};
};

// The first prompt line below the top row, for the money shown.
std::string prompt_for(const std::string& money) {
    return "  You have $" + money + ", [C]hange Card, Bet [A]ll, Bet [H]alf";
}
const std::string prompt_one = prompt_for("100");
const std::string prompt_two = "  or enter your bet:";

std::string without_trailing_blanks(std::string text) {
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST_F(RoundTest, TheBoardShowsTheVersionTheFirstCardAndThePromptThenQEndsTheGame) {
    start(100, {7, 9, 3, 4, 5, 6, 7, 8, 9});
    const int quit = caller_.keys("Q\r");

    EXPECT_EQ(play(), 0);

    const Shot& shot = caller_.at(quit);
    EXPECT_EQ(shot.row(1), prompt_one);
    EXPECT_EQ(shot.row(2), prompt_two);
    EXPECT_EQ(shot.attr(1, 3), grey);  // the prompt takes what the card drawing left
    EXPECT_EQ(shot.row(3), "  " + std::string(75, '\xDF'));
    EXPECT_EQ(shot.text(5, 50, 23), "Flipstakes v3.00 (Beta)");
    EXPECT_EQ(shot.attr(5, 50), white);
    expect_face(shot, 16, 17, "7");
    expect_face_down(shot, 16, 26);
    expect_face_down(shot, 16, 3);
    expect_face_down(shot, 4, 26);
    for (int row = 21; row <= 23; ++row) EXPECT_EQ(shot.row(row), "") << row;

    EXPECT_TRUE(caller_.pauses().empty());
    EXPECT_EQ(money(), 100);
    EXPECT_EQ(TestPc::row(1), "Returning To BBS;  Please Wait!");
    EXPECT_EQ(pc::screen.cell(1, 1).attr, white);
}

TEST_F(RoundTest, EveryRefusedInputGetsItsMessageForTwoSecondsAndThePromptAgain) {
    struct Case {
        const char* typed;
        const char* message;  // on row 22
        int column;
    } cases[] = {
        {"", "INVALID SELECTION!", 3},
        {"xyz", "INVALID SELECTION!", 3},
        {"50 ", "INVALID SELECTION!", 3},  // a trailing blank is not a number
        {"0", "INVALID SELECTION!", 3},
        {"+", "INVALID SELECTION!", 3},
        {"12.5", "INVALID SELECTION!", 3},
        {"3000000000", "INVALID SELECTION!", 3},
        {"101", "Sorry, you don't have that much to bet!!", 1},
        {"500", "Sorry, you don't have that much to bet!!", 1},
    };
    for (const Case& c : cases) {
        start(100, {7, 9, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys(std::string(c.typed) + "\r");
        const int quit = caller_.keys("Q\r");

        EXPECT_EQ(play(), 0) << c.typed;

        ASSERT_EQ(caller_.pauses().size(), 1u) << c.typed;
        const Shot& message = caller_.pauses()[0];
        EXPECT_EQ(message.row(22), std::string(c.column - 1, ' ') + c.message) << c.typed;
        EXPECT_EQ(message.attr(22, c.column), yellow) << c.typed;
        EXPECT_EQ(message.row(2), without_trailing_blanks(prompt_two + " " + c.typed)) << c.typed;
        const Shot& again = caller_.at(quit);
        EXPECT_EQ(again.row(1), prompt_one) << c.typed;
        EXPECT_EQ(again.row(2), prompt_two) << c.typed;
        EXPECT_EQ(again.row(22), "") << c.typed;
        EXPECT_EQ(money(), 100) << c.typed;
    }
}

TEST_F(RoundTest, ANegativeNumberShowsThePromptAgainWithoutAWord) {
    start(100, {7, 9, 3, 4, 5, 6, 7, 8, 9});
    caller_.keys("-5\r");
    const int quit = caller_.keys("Q\r");

    EXPECT_EQ(play(), 0);

    EXPECT_TRUE(caller_.pauses().empty());
    EXPECT_EQ(caller_.at(quit).row(1), prompt_one);
    EXPECT_EQ(caller_.at(quit).row(2), prompt_two);
    EXPECT_EQ(caller_.at(quit).row(22), "");
    EXPECT_EQ(money(), 100);
}

// Only the first character is looked at before any number is read: a word
// starting with A bets all, with H half; a leading blank still reads a number.
TEST_F(RoundTest, TheFirstCharacterPicksTheActionAndTheRestIsANumberOrIgnored) {
    struct Case {
        const char* typed;
        double after_a_win;
    } cases[] = {
        {"abc", 200}, {"All", 200}, {"a", 200},   {"Half", 150}, {"h", 150},
        {" 50", 150}, {"50", 150},  {"$1F", 131}, {"100", 200},
    };
    for (const Case& c : cases) {
        start(100, {5, 9, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys(std::string(c.typed) + "\r");
        const int guess = caller_.keys("H");
        const int quit = caller_.keys("Q\r");

        EXPECT_EQ(play(), 0) << c.typed;

        EXPECT_EQ(caller_.at(guess).row(22), "  [H]igher Or [L]ower:") << c.typed;
        EXPECT_EQ(money(), c.after_a_win) << c.typed;
        EXPECT_EQ(caller_.at(quit).row(1),
                  prompt_for(std::to_string(static_cast<int>(c.after_a_win))))
            << c.typed;
    }
    // "quit" ends the game at once; "change" changes the card.
    start(100, {5, 9, 3, 4, 5, 6, 7, 8, 9}, {12, 2, 2});
    caller_.reset();
    caller_.keys("change\r");
    const int quit = caller_.keys("quit\r");
    EXPECT_EQ(play(), 0);
    expect_face(caller_.at(quit), 16, 3, "Q");
    expect_face(caller_.at(quit), 16, 17, "Q");
    EXPECT_EQ(money(), 100);
}

TEST_F(RoundTest, TheGuessWaitsForHOrLAndSettlesTheStake) {
    struct Case {
        std::int16_t current, next;
        const char* key;
        double money;
        const char* message;
    } cases[] = {
        {5, 9, "H", 110, "Congratulations!  It was higher!"},
        {5, 9, "l", 90, "Sorry, it was higher!"},
        {9, 5, "L", 110, "Congratulations!  It was lower!"},
        {9, 5, "h", 90, "Sorry, it was lower!"},
        {2, 14, "h", 110, "Congratulations!  It was higher!"},
        {14, 13, "l", 110, "Congratulations!  It was lower!"},
    };
    for (const Case& c : cases) {
        start(100, {c.current, c.next, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys("10\r");
        const int ignored = caller_.keys("x1\r ");
        const int guess = caller_.keys(c.key);
        const int quit = caller_.keys("Q\r");

        EXPECT_EQ(play(), 0) << c.message;

        const Shot& asking = caller_.at(ignored);
        EXPECT_EQ(asking.row(22), "  [H]igher Or [L]ower:") << c.message;
        EXPECT_EQ(asking.attr(22, 3), light_red) << c.message;
        EXPECT_EQ(asking.row(21), "") << c.message;
        // The keys passed over are not echoed.
        EXPECT_EQ(caller_.at(guess).row(22), "  [H]igher Or [L]ower:") << c.message;

        ASSERT_EQ(caller_.pauses().size(), 1u) << c.message;
        EXPECT_EQ(caller_.pauses()[0].row(22), c.message);
        EXPECT_EQ(caller_.pauses()[0].attr(22, 1), yellow) << c.message;
        EXPECT_EQ(money(), c.money) << c.message;

        // The card guessed is turned up in its own slot and is now the one.
        const Shot& next = caller_.at(quit);
        const std::string label = c.next == 14 ? "A" : c.next == 13 ? "K" : std::to_string(c.next);
        expect_face(next, 16, 26, label);
        EXPECT_EQ(next.row(1), prompt_for(std::to_string(static_cast<int>(c.money)))) << c.message;
        EXPECT_EQ(game::game.round.position, 2);
    }
}

TEST_F(RoundTest, HalfOfOneDollarStakesOneAfterRaisingTheMoneyToTwo) {
    struct Case {
        std::int16_t next;
        double money;
    } cases[] = {{9, 3}, {2, 1}};
    for (const Case& c : cases) {
        start(1, {5, c.next, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys("H\rH");
        const int quit = caller_.keys("Q\r");
        EXPECT_EQ(play(), 0);
        EXPECT_EQ(money(), c.money);
        EXPECT_EQ(game::game.round.stake, 1);
        EXPECT_EQ(caller_.at(quit).row(1), prompt_for(std::to_string(static_cast<int>(c.money))));
    }
}

TEST_F(RoundTest, HalfOfTwentyFiveKeepsTheFractionAndShowsTheMoneyRounded) {
    struct Case {
        const char* key;
        double money;
        const char* shown;
    } cases[] = {{"H", 37.5, "38"}, {"L", 12.5, "13"}};
    for (const Case& c : cases) {
        start(25, {5, 9, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys(std::string("H\r") + c.key);
        const int quit = caller_.keys("Q\r");
        EXPECT_EQ(play(), 0);
        EXPECT_EQ(game::game.round.stake, 12.5);
        EXPECT_EQ(money(), c.money);
        EXPECT_EQ(caller_.at(quit).row(1), prompt_for(c.shown));
    }
}

TEST_F(RoundTest, AtTheTopRowTheBetMustBeAtLeastHalf) {
    struct Case {
        const char* typed;
        double money;
    } cases[] = {{"500", 1500}, {"A", 2000}, {"H", 1500}, {"999", 1999}};
    for (const Case& c : cases) {
        start(1000, {5, 6, 7, 8, 9, 10, 11, 4, 12});
        game::game.round.position = 8;
        caller_.reset();
        const int refused = caller_.keys("400\r");
        const int accepted = caller_.keys(std::string(c.typed) + "\r");
        caller_.keys("H");
        caller_.keys("x");  // the key after the conquered round

        EXPECT_EQ(play(), 0) << c.typed;

        const Shot& prompt = caller_.at(refused);
        EXPECT_EQ(prompt.row(1), "  You have $1,000! You must bet at least [H]alf, [C]hange Card,");
        EXPECT_EQ(prompt.row(2), "  Bet [A]ll:");
        expect_face(prompt, 4, 17, "4");
        ASSERT_GE(caller_.pauses().size(), 1u);
        EXPECT_EQ(caller_.pauses()[0].row(22), "Sorry, you must bet at least \"[H]ALF!!\"");
        EXPECT_EQ(caller_.pauses()[0].attr(22, 1), yellow);
        EXPECT_EQ(caller_.at(accepted).row(2), "  Bet [A]ll:");
        EXPECT_EQ(money(), c.money) << c.typed;
    }
}

TEST_F(RoundTest, BelowTheTopRowAnyBetWillDo) {
    start(1000, {5, 6, 7, 8, 9, 10, 11, 4, 12});
    game::game.round.position = 7;
    const int prompt = caller_.keys("1\r");
    const int guess = caller_.keys("L");
    const int quit = caller_.keys("Q\r");

    EXPECT_EQ(play(), 0);

    EXPECT_EQ(caller_.at(prompt).row(1), prompt_for("1,000"));
    EXPECT_EQ(caller_.at(guess).row(22), "  [H]igher Or [L]ower:");
    EXPECT_EQ(money(), 1001);
    EXPECT_EQ(caller_.at(quit).row(1),
              "  You have $1,001! You must bet at least [H]alf, [C]hange Card,");
}

TEST_F(RoundTest, ATieCostsHalfTheStakeAndTheGameGoesOn) {
    struct Case {
        const char* typed;
        double money;
    } cases[] = {{"A", 50}, {"10", 95}, {"H", 75}};
    for (const Case& c : cases) {
        start(100, {8, 8, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys(std::string(c.typed) + "\rL");
        const int quit = caller_.keys("Q\r");

        EXPECT_EQ(play(), 0) << c.typed;

        ASSERT_EQ(caller_.pauses().size(), 1u) << c.typed;
        EXPECT_EQ(caller_.pauses()[0].row(22), "It's a Tie!!");
        EXPECT_EQ(caller_.pauses()[0].attr(22, 1), yellow);
        EXPECT_EQ(money(), c.money) << c.typed;
        expect_face(caller_.at(quit), 16, 26, "8");
        EXPECT_EQ(game::game.round.position, 2);
    }
}

// Bets of 10 all the way up, changing once in each row; a second change in
// the bottom row is refused, the middle and top rows allow their own.
TEST_F(RoundTest, CardsChangeOncePerRowOnTheWayToConqueringTheRound) {
    start(100, {2, 5, 7, 9, 11, 4, 6, 10, 12}, {3, 13, 8});
    const int changed = caller_.keys("C\r");
    caller_.keys("C\r");  // refused: row 1 is used
    caller_.keys(
        "10\rH"
        "10\rH"
        "10\rH");                             // to position 4
    const int at_four = caller_.keys("C\r");  // still row 1: refused
    caller_.keys("10\rH");                    // 9 -> 11
    const int at_five = caller_.keys("C\r");  // row 2: the spare 13
    caller_.keys(
        "10\rL"
        "10\rH"
        "10\rH");         // 13 -> 4 -> 6 -> 10
    caller_.keys("C\r");  // row 3: the spare 8
    const int top_bet = caller_.keys("100\r");
    caller_.keys("H");  // 8 -> 12: conquered
    const int last_key = caller_.keys("x");

    EXPECT_EQ(play(), 0);

    const Shot& after_change = caller_.at(changed + 2);
    expect_face(after_change, 16, 3, "3");
    expect_face(after_change, 16, 17, "3");
    expect_face_down(after_change, 10, 3);
    EXPECT_EQ(caller_.pauses()[0].row(22), "Sorry, you can only change once per row!!");
    EXPECT_EQ(caller_.pauses()[0].attr(22, 1), yellow);

    // The bottom row refused again at position 4, which shows the 9.
    EXPECT_EQ(caller_.at(at_four).row(1), prompt_for("130"));
    expect_face(caller_.at(at_four), 16, 44, "9");
    int refusals = 0;
    for (const Shot& pause : caller_.pauses())
        if (pause.row(22) == "Sorry, you can only change once per row!!") ++refusals;
    EXPECT_EQ(refusals, 2);

    const Shot& middle = caller_.at(at_five + 2);
    expect_face(middle, 10, 3, "K");
    expect_face(middle, 10, 17, "K");
    expect_face(middle, 16, 3, "3");
    expect_face_down(middle, 4, 3);

    const Shot& top = caller_.at(top_bet);
    expect_face(top, 4, 3, "8");
    expect_face(top, 4, 17, "8");
    EXPECT_EQ(top.row(1), "  You have $170! You must bet at least [H]alf, [C]hange Card,");

    // Card 9 turned up, the line in the attributes the card left, the key.
    const Shot& end = caller_.at(last_key);
    expect_face(end, 4, 26, "Q");
    EXPECT_EQ(end.row(22), "Congratulations!  You have conquered this round of Flipstakes!");
    EXPECT_EQ(end.attr(22, 1), grey);
    EXPECT_EQ(end.row(23), "Press [Any Key] To Continue:");
    EXPECT_EQ(end.attr(23, 1), light_red);
    EXPECT_EQ(end.attr(23, 7), white);
    EXPECT_EQ(caller_.pauses().back().row(22), end.row(22));
    EXPECT_EQ(caller_.pauses().back().row(23), "");
    EXPECT_EQ(money(), 270);
    EXPECT_EQ(game::game.round.position, 9);
}

TEST_F(RoundTest, EveryGuessAtTheTopRowThatLeavesMoneyConquersTheRound) {
    struct Case {
        std::int16_t ninth;
        double money;
    } cases[] = {{12, 1500}, {2, 500}, {4, 750}};
    for (const Case& c : cases) {
        start(1000, {5, 6, 7, 8, 9, 10, 11, 4, c.ninth});
        game::game.round.position = 8;
        caller_.reset();
        caller_.keys("H\rH");
        const int last_key = caller_.keys("x");
        EXPECT_EQ(play(), 0);
        EXPECT_EQ(money(), c.money);
        EXPECT_EQ(caller_.at(last_key).row(22),
                  "Congratulations!  You have conquered this round of Flipstakes!");
    }
}

TEST_F(RoundTest, LosingEverythingShowsTheBankruptcyLinesInsteadOfTheLoss) {
    struct Case {
        std::int16_t position;
        std::vector<std::int16_t> cards;
        int top, left;
        const char* label;
    } cases[] = {
        {1, {9, 5, 3, 4, 5, 6, 7, 8, 9}, 16, 26, "5"},
        {8, {5, 6, 7, 8, 9, 10, 11, 9, 3}, 4, 26, "3"},
    };
    for (const Case& c : cases) {
        start(100, c.cards);
        game::game.round.position = c.position;
        caller_.reset();
        caller_.keys("A\rH");
        const int last_key = caller_.keys("x");

        EXPECT_EQ(play(), 0);

        const Shot& end = caller_.at(last_key);
        EXPECT_EQ(end.row(22), "Sorry wrong guess!  You've gone bankrupt!!!");
        EXPECT_EQ(end.attr(22, 1), yellow);
        EXPECT_EQ(end.row(23), "Better luck next time!!  Press [Any Key] To Continue:");
        EXPECT_EQ(end.attr(23, 1), light_green);
        EXPECT_EQ(end.attr(23, 26), light_red);
        expect_face(end, c.top, c.left, c.label);  // the card that decided it
        ASSERT_EQ(caller_.pauses().size(), 1u);
        EXPECT_EQ(caller_.pauses()[0].row(22), end.row(22));
        EXPECT_EQ(money(), 0);
    }
}

// With no money at the prompt a number is too much, and All or Half go
// straight to the bankruptcy without asking higher or lower.
TEST_F(RoundTest, NoMoneyAtThePromptEndsInBankruptcyWithoutAGuess) {
    for (const char* action : {"A", "H"}) {
        start(0, {9, 5, 3, 4, 5, 6, 7, 8, 9});
        caller_.reset();
        caller_.keys("5\r");
        caller_.keys(std::string(action) + "\r");
        const int last_key = caller_.keys("x");

        EXPECT_EQ(play(), 0);

        ASSERT_EQ(caller_.pauses().size(), 2u);
        EXPECT_EQ(caller_.pauses()[0].row(22), "Sorry, you don't have that much to bet!!");
        EXPECT_EQ(caller_.at(last_key).row(22), "Sorry wrong guess!  You've gone bankrupt!!!");
        expect_face(caller_.at(last_key), 16, 26, "5");
        EXPECT_EQ(money(), 0);
    }
}

// ---------------------------------------------------------------------------
// The round's money and the player file

const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
const std::string money_150("\x88\x00\x00\x00\x00\x16", 6);

TEST_F(RoundTest, QuittingSavesTheMoneyAndRanksThePlayers) {
    start(100, {5, 9, 3, 4, 5, 6, 7, 8, 9});
    pc_.put_file("FLIPSTK.DAT", player_record("Mary Jones", 2, money_100, today - 1));
    caller_.keys(
        "50\rH"
        "Q\r");
    const int list = caller_.keys("x");

    EXPECT_EQ(play(), 0);

    EXPECT_EQ(pc_.read_file("FLIPSTK.DAT"), player_record("Mary Jones", 1, money_150, today));
    EXPECT_NE(caller_.at(list).row(7).find("Mary Jones"), std::string::npos);
    EXPECT_TRUE(pc_.has_file("SCORES.ANS"));
}

TEST_F(RoundTest, ABankruptPlayerIsSavedWithNoMoney) {
    start(100, {9, 5, 3, 4, 5, 6, 7, 8, 9});
    pc_.put_file("FLIPSTK.DAT", player_record("Mary Jones", 2, money_100, today - 1));
    caller_.keys(
        "A\rH"
        "x");           // the guess, the bankruptcy's key
    caller_.keys("x");  // the ranking list's key

    EXPECT_EQ(play(), 0);

    const std::string saved = pc_.read_file("FLIPSTK.DAT");
    ASSERT_EQ(saved.size(), 45u);
    EXPECT_EQ(saved[35], '\0');  // exponent 0: the value 0
    EXPECT_EQ(saved.substr(0, 35), player_record("Mary Jones", 1, money_100, today).substr(0, 35));
}

// The time limit ends the call in the middle of the round: the won money
// and the play taken at login never reach the file.
TEST_F(RoundTest, ACallEndingInsideTheRoundLeavesTheRecordAsItWas) {
    start(100, {5, 9, 3, 4, 5, 6, 7, 8, 9});
    const std::string before = player_record("Mary Jones", 2, money_100, today - 1);
    pc_.put_file("FLIPSTK.DAT", before);
    caller_.keys("50\rH");
    caller_.time_runs_out();

    EXPECT_EQ(play(), 0);

    EXPECT_EQ(money(), 150);
    EXPECT_EQ(pc_.read_file("FLIPSTK.DAT"), before);
    EXPECT_FALSE(pc_.has_file("SCORES.ANS"));
}

}  // namespace
