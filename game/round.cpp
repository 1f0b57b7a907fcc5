// The card game round: the deal, the board with its first card turned, and
// the betting loop with its change card, guesses, ties, bankruptcy and the
// conquered ending. The bankroll is the caller's own money, changed in
// place; end_game writes it back.
#include "game/round.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "door/input.h"
#include "door/output.h"
#include "game/board.h"
#include "game/flow.h"
#include "game/prompts.h"
#include "game/state.h"
#include "pc/clock.h"

namespace game {

namespace {

constexpr int message_pause_ms = 2000;
constexpr int message_colour = 14;
constexpr int guess_colour = 12;
constexpr int hopeful_colour = 10;
constexpr int version_colour = 15;
constexpr std::int16_t minimum_bet_position = 8;
constexpr std::int16_t last_position = 9;

RoundState& round() {
    return game.round;
}
double& money() {
    return game.current_player.money;
}

// Board rows: positions 1 to 4 are the bottom row, 5 to 7 the middle, 8
// and 9 the top.
int board_row(int position) {
    if (position <= 4) return 1;
    if (position <= 7) return 2;
    return 3;
}

// A message of the betting loop, shown for two seconds before the prompt
// comes back.
void loop_message(int column, std::string_view text) {
    clear_rows_from(21);
    door::move_cursor(column, 22);
    door::set_foreground(message_colour);
    door::write_text(text);
    pause(message_pause_ms);
}

void outcome_message(std::string_view text) {
    clear_rows_from(22);
    door::move_cursor(1, 22);
    door::set_foreground(message_colour);
    door::write_text(text);
    pause(message_pause_ms);
}

void prompt_line(int row, std::string_view text) {
    door::move_cursor(1, row);
    clear_to_eol();
    door::move_cursor(1, row);
    door::write_text(text);
}

// The two prompt lines take whatever attributes the last output left.
void show_prompt() {
    const bool at_top = round().position == minimum_bet_position;
    prompt_line(1, "  You have $" + money_text(money()) +
                       (at_top ? "! You must bet at least [H]alf, [C]hange Card,"
                               : ", [C]hange Card, Bet [A]ll, Bet [H]alf"));
    prompt_line(2, at_top ? "  Bet [A]ll: " : "  or enter your bet: ");
}

// Only the first character is upper-cased: it alone picks the action.
void read_input() {
    round().input = door::read_line();
    if (!round().input.empty())
        round().input[0] = static_cast<char>(std::toupper(round().input.byte(0)));
}

// Swaps the face-up card for the row's spare, once per row.
void change_card() {
    const int row = board_row(round().position);
    if (round().change_used[row] == 1) {
        loop_message(1, "Sorry, you can only change once per row!!");
        return;
    }
    round().change_used[row] = 1;
    draw_spare_card(row);
    round().cards[round().position] = round().spares[row];
    draw_current_card();
}

// A typed amount: true when it stands as the bet.
bool accept_amount() {
    const std::int32_t n = text_to_long(round().input);
    if (n < 0) return false;
    if (n == 0) {
        loop_message(3, "INVALID SELECTION!");
        return false;
    }
    round().bet = n;
    if (round().bet > money()) {
        loop_message(1, "Sorry, you don't have that much to bet!!");
        return false;
    }
    if (round().position == minimum_bet_position && money() / 2 > round().bet) {
        loop_message(1, "Sorry, you must bet at least \"[H]ALF!!\"");
        return false;
    }
    return true;
}

// The input examined in order; true when a bet stands and the guess
// follows. Q leaves the game from here.
bool examine_input() {
    if (round().input.empty()) {
        loop_message(3, "INVALID SELECTION!");
        return false;
    }
    switch (round().input[0]) {
        case 'C':
            change_card();
            return false;
        case 'A':
            round().bet = money();
            return true;
        case 'H':
            if (money() == 1) money() = 2;
            round().bet = money() / 2;
            return true;
        case 'Q':
            end_game();
        default:
            return accept_amount();
    }
}

// H or L; every other key is passed over without an echo.
std::uint8_t read_guess() {
    for (;;) {
        const auto key = static_cast<std::uint8_t>(std::toupper(door::read_key()));
        if (key == 'H' || key == 'L') return key;
    }
}

void settle_guess() {
    const RoundState& r = round();
    const bool higher = r.next_card > r.current_card;
    const bool won = (higher && r.guess_key == 'H') || (!higher && r.guess_key == 'L');
    money() += won ? r.stake : -r.stake;
    check_bankrupt();
    if (won)
        outcome_message(higher ? "Congratulations!  It was higher!"
                               : "Congratulations!  It was lower!");
    else
        outcome_message(higher ? "Sorry, it was higher!" : "Sorry, it was lower!");
}

void ask_and_settle() {
    RoundState& r = round();
    r.current_card = r.cards[r.position];
    r.next_card = r.cards[r.position + 1];
    clear_rows_from(22);
    door::move_cursor(3, 22);
    door::set_foreground(guess_colour);
    door::write_text("[H]igher Or [L]ower: ");
    r.guess_key = read_guess();
    if (r.next_card == r.current_card)
        settle_tie();
    else
        settle_guess();
}

[[noreturn]] void conquer() {
    draw_current_card();
    clear_rows_from(22);
    door::move_cursor(1, 22);
    door::write_line("Congratulations!  You have conquered this round of Flipstakes!");
    pause(message_pause_ms);
    press_any_key();
    end_game();
}

// The stake is played, the next card becomes the one to bet on.
void guess() {
    round().stake = round().bet;
    if (round().stake > 0) ask_and_settle();
    check_bankrupt();
    ++round().position;
    if (round().position == last_position) conquer();
    draw_current_card();
}

}  // namespace

// r in [0, 1) to 2..14, halves away from zero: the ends come half as often
// as the values between.
std::int16_t card_value(double r) {
    return static_cast<std::int16_t>(std::round(r * 12) + 2);
}

void deal_cards() {
    pc::randomize();
    RoundState& r = round();
    for (int i = 1; i <= 9; ++i) r.cards[i] = card_value(pc::random_real());
    for (int row = 1; row <= 3; ++row) r.spares[row] = card_value(pc::random_real());
    for (int row = 1; row <= 3; ++row) r.change_used[row] = 0;
    r.position = 1;
}

void play_round() {
    draw_board();
    door::move_cursor(50, 5);
    door::set_foreground(version_colour);
    door::write_text("Flipstakes v3.00 (Beta)");
    draw_current_card();
    round().bet = 0;
    for (;;) {
        clear_rows_from(21);
        show_prompt();
        read_input();
        if (examine_input()) guess();
    }
}

void check_bankrupt() {
    if (money() > 0) return;
    money() = 0;
    ++round().position;
    draw_current_card();
    clear_rows_from(22);
    door::move_cursor(1, 22);
    door::set_foreground(message_colour);
    door::write_text("Sorry wrong guess!  You've gone bankrupt!!!");
    door::move_cursor(1, 23);
    door::set_foreground(hopeful_colour);
    door::write_text("Better luck next time!!  ");
    pause(message_pause_ms);
    press_any_key();
    end_game();
}

void settle_tie() {
    money() -= round().stake / 2;
    check_bankrupt();
    outcome_message("It's a Tie!!");
}

}  // namespace game
