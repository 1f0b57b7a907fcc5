// The local ANSI interpreter. Every byte shown to an ANSI caller passes
// through here and is reproduced on the sysop's screen, inside the current
// text window and in the screen's current attribute. The parser keeps its
// state between calls, so a sequence may be split across two texts.
#include "serial/ansi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"

namespace serial {

AnsiState ansi;

namespace {

using pc::screen;

constexpr std::uint8_t esc = 27;
constexpr std::uint8_t bell = 7;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t space = 32;
constexpr int max_params = 10;

constexpr int bell_hertz = 500;
constexpr int bell_ms = 50;
constexpr int last_tab_column = 70;  // a tab from column 71 on does nothing

// --- Control bytes --------------------------------------------------------

void ring_bell() {
    pc::speaker.no_sound();
    pc::speaker.sound(bell_hertz);
    pc::delay(bell_ms);
    pc::speaker.no_sound();
    pc::delay(bell_ms);
}

// Erases the character to the left of the cursor.
void rub_out() {
    if (screen.cursor_column() < 2) return;
    screen.write_char(backspace);
    screen.write_char(space);
    screen.write_char(backspace);
}

// Moves right to the next tab stop (9, 17, 25, ... 73). In a window
// narrower than the stop the cursor stops at the window's last column, so
// a narrow (40-column) window never asks for a column it does not have.
void tab_right() {
    const int column = screen.cursor_column();
    if (column > last_tab_column) return;
    const int next_stop = ((column - 1) / 8 + 1) * 8 + 1;
    const int target = std::min(next_stop, screen.window().width());
    if (target > column) screen.move_cursor(target, screen.cursor_row());
}

void control_byte(std::uint8_t byte) {
    switch (byte) {
        case bell:
            ring_bell();
            break;
        case backspace:
            rub_out();
            break;
        case tab:
            tab_right();
            break;
        default:  // CR, LF, blank and the rest: the screen's own output
            screen.write_char(byte);
            break;
    }
}

bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The glyph a byte of text shows as: a hidden digit as '#'.
std::uint8_t shown(std::uint8_t byte) {
    return ansi.hide_digits && is_digit(byte) ? '#' : byte;
}

// A byte in normal text: a glyph above 32, a control byte otherwise.
void text_byte(std::uint8_t byte) {
    if (byte > space)
        screen.write_glyph(shown(byte));
    else
        control_byte(byte);
}

// --- Parameters -----------------------------------------------------------

int param(int number) {
    return ansi.ansi_params[number - 1];
}

// A count parameter: 0 (or missing) counts as 1.
int count_param() {
    return std::max(param(1), 1);
}

void start_sequence() {
    ansi.ansi_string.clear();
    ansi.ansi_param_index = 1;
    std::fill(std::begin(ansi.ansi_params), std::end(ansi.ansi_params), 0);
}

// Once the tenth is reached, further parameters all land in it.
void next_param() {
    if (ansi.ansi_param_index < max_params) ++ansi.ansi_param_index;
}

// A digit of a parameter: the first starts its number afresh, the next
// ones add to it. Numbers wrap at 16 bits.
void add_digit(std::uint8_t digit, bool first) {
    std::uint16_t& p = ansi.ansi_params[ansi.ansi_param_index - 1];
    p = static_cast<std::uint16_t>((first ? 0 : p * 10) + (digit - '0'));
}

void open_quote(std::uint8_t quote) {
    ansi.ansi_quote = quote;
    ansi.ansi_string.push_back(static_cast<char>(quote));
}

// --- Cursor and clearing --------------------------------------------------

int window_height() {
    return screen.window().height();
}

int window_width() {
    return screen.window().width();
}

void cursor_up() {
    screen.move_cursor(screen.cursor_column(), std::max(screen.cursor_row() - count_param(), 1));
}

void cursor_down() {
    screen.move_cursor(screen.cursor_column(),
                       std::min(screen.cursor_row() + count_param(), window_height()));
}

void cursor_right() {
    screen.move_cursor(std::min(screen.cursor_column() + count_param(), window_width()),
                       screen.cursor_row());
}

void cursor_left() {
    screen.move_cursor(std::max(screen.cursor_column() - count_param(), 1), screen.cursor_row());
}

void cursor_position() {
    const int row = std::clamp(param(1), 1, window_height());
    const int column = std::clamp(param(2), 1, window_width());
    screen.move_cursor(column, row);
}

// Clears rows first..last of the window (window-relative; none when last
// lies before first).
void clear_rows(int first, int last) {
    const pc::Rect w = screen.window();
    screen.clear_rect(w.left, w.top + first - 1, w.right, w.top + last - 1, screen.attribute());
}

// Clears the cursor's row from the window's left edge through the cursor.
void clear_row_to_cursor() {
    const int row = screen.screen_cursor_row();
    screen.clear_rect(screen.window().left, row, screen.screen_cursor_column(), row,
                      screen.attribute());
}

void erase_in_display() {
    const int row = screen.cursor_row();
    switch (param(1)) {
        case 0:
            screen.clear_to_end_of_line();
            clear_rows(row + 1, window_height());
            break;
        case 1:
            clear_row_to_cursor();
            clear_rows(1, row - 1);
            break;
        case 2:
            screen.clear_window();
            break;
        default:
            break;
    }
}

void erase_in_line() {
    const int row = screen.cursor_row();
    switch (param(1)) {
        case 0:
            screen.clear_to_end_of_line();
            break;
        case 1:
            clear_row_to_cursor();
            break;
        case 2:
            clear_rows(row, row);
            break;
        default:
            break;
    }
}

// Lines inserted or deleted beyond the rows from the cursor to the window's
// bottom only blank those rows again, so the count stops there.
int line_count() {
    return std::min(param(1), window_height() - screen.cursor_row() + 1);
}

void insert_lines() {
    for (int n = line_count(); n > 0; --n) screen.insert_line();
}

void delete_lines() {
    for (int n = line_count(); n > 0; --n) screen.delete_line();
}

void select_text_mode() {
    const int mode = param(1);
    if (mode >= 0 && mode <= 3) screen.set_text_mode(mode);
}

void report_cursor() {
    if (param(1) != 6) return;
    char report[24];
    const int length = std::snprintf(report, sizeof report, "\x1b[%d;%dR", screen.cursor_row(),
                                     screen.cursor_column());
    pc::keyboard.stuff(std::string_view(report, static_cast<std::size_t>(length)));
}

void save_cursor() {
    ansi.saved_column = static_cast<std::uint16_t>(screen.cursor_column());
    ansi.saved_row = static_cast<std::uint16_t>(screen.cursor_row());
}

// Before any save there is nowhere to go back to: the cursor stays.
void restore_cursor() {
    if (ansi.saved_row == 0) return;
    screen.move_cursor(ansi.saved_column, ansi.saved_row);
}

// --- Attributes -----------------------------------------------------------

std::uint8_t swap_halves(std::uint8_t attr) {
    return static_cast<std::uint8_t>((attr << 4) | (attr >> 4));
}

// The PC colour of ANSI colour n (0 black, 1 red, ... 7 white).
constexpr std::uint8_t pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// One parameter applied to the attribute as it stands unreversed.
std::uint8_t apply_attribute(std::uint8_t a, int p) {
    switch (p) {
        case 0:
            ansi.ansi_reverse = false;
            return 0x07;
        case 1:
            return a | 0x08;
        case 2:
        case 22:
            return a & ~0x08;
        case 4:
            return (a & 0xF8) | 0x01;
        case 5:
            return a | 0x80;
        case 7:
            ansi.ansi_reverse = true;
            return a;
        case 24:
            return (a & 0xF8) | 0x04;
        case 25:
            return a & ~0x80;
        case 27:
            ansi.ansi_reverse = false;
            return a;
        default:
            break;
    }
    if (p >= 30 && p <= 37) return (a & 0xF8) | pc_colour[p - 30];
    if (p >= 40 && p <= 47) return (a & 0x8F) | (pc_colour[p - 40] << 4);
    return a;
}

// With reverse on, the attribute is held with its halves exchanged: each
// parameter works on the unreversed byte, which is exchanged again after.
void set_attributes() {
    std::uint8_t a = screen.attribute();
    for (int i = 1; i <= ansi.ansi_param_index; ++i) {
        if (ansi.ansi_reverse) a = swap_halves(a);
        a = apply_attribute(a, param(i));
        if (ansi.ansi_reverse) a = swap_halves(a);
    }
    screen.set_attribute(a);
}

// --- Final bytes ----------------------------------------------------------

void final_byte(std::uint8_t byte) {
    ansi.ansi_state = ansi_text;
    switch (byte) {
        case 'A':
            cursor_up();
            break;
        case 'B':
            cursor_down();
            break;
        case 'C':
            cursor_right();
            break;
        case 'D':
            cursor_left();
            break;
        case 'H':
        case 'f':
            cursor_position();
            break;
        case 'J':
            erase_in_display();
            break;
        case 'K':
            erase_in_line();
            break;
        case 'L':
            insert_lines();
            break;
        case 'M':
            delete_lines();
            break;
        case 'm':
            set_attributes();
            break;
        case 'h':
        case 'l':
            select_text_mode();
            break;
        case 'n':
            report_cursor();
            break;
        case 's':
            save_cursor();
            break;
        case 'u':
            restore_cursor();
            break;
        case 'P':
        case 'R':
        case 'p':
        case '@':
            break;
        default:  // not a sequence we know: the byte shows as itself
            text_byte(byte);
            break;
    }
}

// --- The states -----------------------------------------------------------

// State 1: ESC seen.
void after_escape(std::uint8_t byte) {
    if (byte == '[') {
        start_sequence();
        ansi.ansi_state = ansi_bracket;
        return;
    }
    ansi.ansi_state = ansi_text;  // the ESC is dropped
    text_byte(byte);
}

// States 2, 3, 4 and 6, between the '[' and the final byte, taken
// together: a digit, a ';' or a quote do much the same in each. Only right
// after the '[' (2) may a private marker come; in a number (6) a digit adds
// to it and a quote is a final byte.
constexpr unsigned parameter_states = (1u << ansi_bracket) | (1u << ansi_want_parameter) |
                                      (1u << ansi_after_parameter) | (1u << ansi_number);

bool in_parameters(std::uint8_t state) {
    return state < 8 && ((parameter_states >> state) & 1u) != 0;
}

void parameter_byte(std::uint8_t state, std::uint8_t byte) {
    if (is_digit(byte)) {
        add_digit(byte, state != ansi_number);
        ansi.ansi_state = ansi_number;
    } else if (byte == ';') {
        next_param();
        ansi.ansi_state = state == ansi_number ? ansi_after_parameter : ansi_want_parameter;
    } else if (state == ansi_bracket && (byte == '=' || byte == '?')) {
        ansi.ansi_state = ansi_want_parameter;
    } else if (state != ansi_number && (byte == '"' || byte == '\'')) {
        open_quote(byte);
        ansi.ansi_state = ansi_quoted;
    } else {
        final_byte(byte);
    }
}

// State 5: inside a quoted string, which ends with its own quote byte.
void in_quoted(std::uint8_t byte) {
    ansi.ansi_string.push_back(static_cast<char>(byte));
    if (byte == ansi.ansi_quote) ansi.ansi_state = ansi_after_parameter;
}

// A whole sequence ESC [ ... final at p, all of it in the text, without a
// quoted string or another ESC: its numbers are read straight from the text
// and its final byte acts, leaving the parser where the byte-at-a-time path
// would. Gives where the text goes on, or nullptr for any other sequence,
// which the byte-at-a-time path then reads from its ESC (starting the
// parameters afresh again).
const std::uint8_t* whole_sequence(const std::uint8_t* p, const std::uint8_t* end) {
    if (end - p < 3 || p[1] != '[') return nullptr;
    const std::uint8_t* q = p + 2;
    if (*q == '=' || *q == '?') ++q;  // a private marker, right after the '['
    start_sequence();
    int index = 0;
    unsigned number = 0;  // kept to 16 bits when stored, as the digits wrap
    bool in_number = false;
    for (; q != end; ++q) {
        const std::uint8_t byte = *q;
        if (is_digit(byte)) {
            number = (in_number ? number * 10 : 0) + (byte - '0');
            in_number = true;
        } else if (byte == ';') {
            if (in_number) ansi.ansi_params[index] = static_cast<std::uint16_t>(number);
            if (index < max_params - 1) ++index;
            in_number = false;
        } else {
            break;
        }
    }
    if (q == end || *q == esc || *q == '"' || *q == '\'') return nullptr;
    if (in_number) ansi.ansi_params[index] = static_cast<std::uint16_t>(number);
    ansi.ansi_param_index = static_cast<std::uint16_t>(index + 1);
    final_byte(*q);
    return q + 1;
}

// Glyphs and blanks in normal text from p on, up to the first control
// byte: the screen takes them a row at a time unless digits are hidden.
const std::uint8_t* glyph_run(const std::uint8_t* p, const std::uint8_t* end) {
    const std::uint8_t* stop = p;
    // Eight bytes at a time while none of them is below a blank.
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (std::uint64_t eight; end - stop >= 8; stop += 8) {
        std::memcpy(&eight, stop, sizeof eight);
        if (((eight - space * ones) & ~eight & highs) != 0) break;
    }
    while (stop != end && *stop >= space) ++stop;
    if (!ansi.hide_digits) {
        screen.write_glyphs(
            std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p)));
        return stop;
    }
    for (; p != stop; ++p) screen.write_glyph(shown(*p));
    return stop;
}

}  // namespace

void ansi_put_char(std::uint8_t byte) {
    if (byte == esc) {  // every ESC starts afresh, whatever came before
        ansi.ansi_state = ansi_escape;
        return;
    }
    const std::uint8_t state = ansi.ansi_state;
    if (in_parameters(state)) {
        parameter_byte(state, byte);
        return;
    }
    switch (state) {
        case ansi_text:
            text_byte(byte);
            break;
        case ansi_escape:
            after_escape(byte);
            break;
        case ansi_quoted:
            in_quoted(byte);
            break;
        default:  // not a state the parser sets; start over
            ansi.ansi_state = ansi_text;
            text_byte(byte);
            break;
    }
}

// Whole sequences and runs of glyphs take the fast paths above; every
// other byte, and every byte of a sequence they do not take, goes through
// the byte-at-a-time parser.
void ansi_write(std::string_view text) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* const end = p + text.size();
    while (p != end) {
        if (*p == esc) {
            if (const auto* next = whole_sequence(p, end)) {
                p = next;
                continue;
            }
        } else if (ansi.ansi_state == ansi_text && *p >= space) {
            p = glyph_run(p, end);
            continue;
        }
        ansi_put_char(*p++);
    }
}

void reset_ansi() {
    ansi = AnsiState{};
}

}  // namespace serial
