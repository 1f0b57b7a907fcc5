// The board: the title art, the twelve face-down slots and the card faces,
// all drawn as ANSI text through the door so that the caller and the sysop
// see the same picture.
#include "game/board.h"

#include <string>
#include <string_view>

#include "door/output.h"
#include "game/state.h"

namespace game {

namespace {

constexpr std::string_view reset_attributes = "\x1b[0;37;40m";
constexpr std::string_view face_colours = "\x1b[0;37;40m\x1b[1;47m";
constexpr int face_width = 7;
constexpr int face_height = 5;
constexpr int bar_width = 75;

struct Slot {
    int row, column;
};

// The top-left corner of each board position's slot (index 1..9).
constexpr Slot position_slots[10] = {{0, 0},   {16, 17}, {16, 26}, {16, 35}, {16, 44},
                                     {10, 17}, {10, 26}, {10, 35}, {4, 17},  {4, 26}};
// The spare slot of each board row (index 1..3: bottom, middle, top).
constexpr int spare_top_rows[4] = {0, 16, 10, 4};
constexpr int spare_column = 3;

// The face-down slots in drawing order: top row first, each row of the
// board from its spare to its last position.
struct SlotRow {
    int top;
    int columns[5];
    int count;
};
constexpr SlotRow face_down_rows[] = {
    {4, {3, 17, 26}, 3},
    {10, {3, 17, 26, 35}, 4},
    {16, {3, 17, 26, 35, 44}, 5},
};

std::string cursor_to(int row, int column) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

common::Text label_of(int value) {
    static constexpr std::string_view pictures[] = {"J", "Q", "K", "A"};
    if (value >= 11 && value <= 14) return common::Text(pictures[value - 11]);
    return common::Text(std::string_view(std::to_string(value)));
}

void draw_bars_and_banner() {
    door::write_text(std::string(reset_attributes) + "\x1b[31m" + cursor_to(1, 3) +
                     std::string(bar_width, '\xDC'));
    std::string banner = cursor_to(2, 5);
    for (int i = 0; i < 6; ++i) {
        const bool white = i % 2 == 0;
        if (i > 0) banner += ' ';
        banner += white ? "\x1b[1;37m" : "\x1b[1;33m";
        banner += "Flipstakes";
        banner += white ? reset_attributes : "\x1b[0;33;40m";
        banner += '!';
    }
    door::write_text(banner);
    door::write_text("\x1b[31m" + cursor_to(3, 3) + std::string(bar_width, '\xDF'));
}

void draw_face_down_slots() {
    door::write_text("\x1b[47m");
    for (const SlotRow& row : face_down_rows) {
        for (int line = 0; line < face_height; ++line) {
            for (int i = 0; i < row.count; ++i)
                door::write_text(cursor_to(row.top + line, row.columns[i]) +
                                 std::string(face_width, '\xB0'));
        }
    }
}

// The five lines of face_buffer into the slot whose top-left corner is given.
void draw_face_at(Slot slot) {
    for (int i = 0; i < face_height; ++i) {
        door::move_cursor(slot.column, slot.row + i);
        door::write_text(game.face_buffer[i]);
    }
}

}  // namespace

// Line 1 sets the face's colours and holds the label at the left, lines 2
// to 4 are blank in those colours, line 5 holds the label at the right and
// puts the default attributes back.
void build_card_faces() {
    for (int value = 2; value <= 14; ++value) {
        const common::Text label = label_of(value);
        const std::string blanks(face_width - label.size(), ' ');
        common::Text* lines = game.card_faces.lines[value];
        lines[0] = std::string(face_colours) + label.str() + blanks;
        for (int i = 1; i <= 3; ++i) lines[i] = std::string(face_width, ' ');
        lines[4] = blanks + label.str() + "\x1b[0m";
    }
}

// A value outside 2..14 (never dealt) fetches empty lines rather than
// reading outside the table.
void fetch_face(std::int16_t value) {
    for (int i = 0; i < face_height; ++i) {
        if (value >= 2 && value <= 14)
            game.face_buffer[i] = game.card_faces.lines[value][i];
        else
            game.face_buffer[i].clear();
    }
}

void draw_board() {
    door::clear_screen();
    draw_bars_and_banner();
    draw_face_down_slots();
    door::write_text("\x1b[22;1H\x1b[0m");
}

void draw_current_card() {
    const std::int16_t position = game.round.position;
    if (position < 1 || position > 9) return;
    fetch_face(game.round.cards[position]);
    draw_face_at(position_slots[position]);
    door::move_cursor(1, 22);
}

void draw_spare_card(int row) {
    if (row < 1 || row > 3) return;
    fetch_face(game.round.spares[row]);
    draw_face_at({spare_top_rows[row], spare_column});
}

}  // namespace game
