// Door output: each text goes to the caller's line (unless the door is
// local) and to the sysop's screen, where an ANSI caller's bytes are
// rendered by the local ANSI interpreter. Colours become ANSI sequences for
// the caller and attribute changes on the local screen.
#include "door/output.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/fixed_string.h"
#include "door/exit.h"
#include "door/input.h"
#include "door/state.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"

namespace door {

namespace {

// ANSI colour codes of the PC colours; above 100 means bold (the code is
// the value less 100).
constexpr int foreground_entry[16] = {30,  34,  32,  36,  31,  35,  33,  37,
                                      130, 134, 132, 136, 131, 135, 133, 137};
constexpr int background_entry[8] = {40, 44, 42, 46, 41, 45, 43, 47};

void send(std::string_view bytes) {
    if (!state.local_mode) serial::line_send(bytes);
}

// With the sysop's filter on, the local screen shows '#' for every digit.
bool digits_hidden() {
    return state.filter_on && state.filter_allowed;
}

// The plain local copy of a text, for a caller without ANSI.
common::Text plain_copy(std::string_view text) {
    common::Text copy(text);
    if (digits_hidden()) {
        for (char& c : copy)
            if (c >= '0' && c <= '9') c = '#';
    }
    return copy;
}

// An ANSI caller's bytes reach the interpreter as they are, so that the
// digits of a colour or cursor sequence still count; the interpreter hides
// only the digits it shows as text.
void interpret(std::string_view bytes) {
    serial::ansi.hide_digits = digits_hidden();
    serial::ansi_write(bytes);
}

}  // namespace

void write_text(std::string_view text) {
    write_text_then(text, {});
}

// Each text is cut to 255 bytes, as a text is.
void write_text_then(std::string_view text, std::string_view after) {
    constexpr std::size_t most = common::Text::capacity;
    check_carrier();
    const std::string_view first = text.substr(0, most), second = after.substr(0, most);
    std::array<char, 2 * most> joined;
    std::copy(first.begin(), first.end(), joined.begin());
    std::copy(second.begin(), second.end(), joined.begin() + first.size());
    const std::string_view both(joined.data(), first.size() + second.size());
    send(both);
    if (state.caller_ansi) {
        interpret(both);
    } else {
        pc::screen.write(plain_copy(first));
        pc::screen.write(plain_copy(second));
    }
}

// For the caller, and for the interpreter that shows an ANSI caller's
// bytes, the line end is appended inside a 255-byte text: a text of 254
// bytes keeps only the CR, one of 255 bytes gets no line end at all. The
// plain local copy always ends its line.
void write_line(std::string_view text) {
    check_carrier();
    const common::Text with_end = common::Text(text) + "\r\n";
    send(with_end);
    if (state.caller_ansi)
        interpret(with_end);
    else
        pc::screen.write_line(plain_copy(text));
    if (++state.line_count == 24) {
        state.line_count = 1;
        more_prompt();
    }
}

void clear_screen() {
    send(state.caller_ansi ? std::string_view("\x1b[2J") : std::string_view("\x0c"));
    pc::screen.clear_window();
    state.line_count = 1;
}

// A colour outside the tables (a stray configuration value) is not a colour
// the caller's terminal has a code for: the request is ignored.
void set_foreground(int colour) {
    if (!state.colour_codes || colour < 0 || colour > 15) return;
    int c = state.fore_remap[colour];
    if (c > 15) return;
    set_local_foreground(c);
    if (state.local_mode) return;
    check_carrier();
    int entry = foreground_entry[c];
    std::string code = entry < 100 ? "\x1b[0;" + std::to_string(entry) + "m"
                                   : "\x1b[1;" + std::to_string(entry - 100) + "m";
    serial::line_send(code);
}

void set_background(int colour) {
    if (!state.colour_codes || colour < 0 || colour > 7) return;
    int c = state.back_remap[colour];
    if (c > 7) return;
    set_local_background(c);
    if (state.local_mode) return;
    check_carrier();
    serial::line_send("\x1b[" + std::to_string(background_entry[c]) + "m");
}

void move_cursor(int column, int row) {
    pc::screen.move_cursor(column, row);
    check_carrier();
    send("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

void set_local_foreground(int colour) {
    if (state.local_colour) pc::screen.set_foreground(colour);
    state.local_fore = static_cast<std::int16_t>(colour);
}

void set_local_background(int colour) {
    if (state.local_colour) pc::screen.set_background(colour);
    state.local_back = static_cast<std::int16_t>(colour);
}

// <More> in cyan, any key, then the prompt is rubbed out on both sides. The
// colour stays cyan.
void more_prompt() {
    set_foreground(3);
    write_text("<");
    set_foreground(11);
    write_text("More");
    set_foreground(3);
    write_text(">");
    read_key();
    write_text("\b\b\b\b\b\b");
    write_text("      ");
    write_text("\b\b\b\b\b\b");
}

}  // namespace door
