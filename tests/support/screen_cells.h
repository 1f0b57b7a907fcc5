// What a terminal shows, as text to hold against another terminal: the
// rows of the text window (1 to 24, the rows a caller's terminal and the
// sysop's screen have in common), with or without their colours, and
// whether the cursor stands at the end of a prompt.
#pragma once

#include <string>

#include "tests/support/terminal.h"

namespace testpc {

// The text rows 1 to 24, one a line.
inline std::string rows_of(const Terminal& terminal) {
    std::string all;
    for (int r = 1; r <= 24; ++r) all += terminal.row(r) + "\n";
    return all;
}

// The cells of rows 1 to 24: each row's text, and under it the PC colours
// of its 80 cells, a hexadecimal digit of the foreground and one of the
// background each. A blank shows no foreground, and terminals differ in
// the one they give the blanks an erase or a scroll leaves (the pen's, or
// the default): a blank's foreground is written as '.', so that what is
// compared is what shows.
inline std::string cells_of(const Terminal& terminal) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string all;
    for (int r = 1; r <= 24; ++r) {
        all += terminal.row(r) + "\n";
        for (int c = 1; c <= 80; ++c) {
            const auto [foreground, background] = terminal.pc_colours(r, c);
            const std::uint32_t ch = terminal.cell(r, c).chars[0];
            all += ch == 0 || ch == ' ' ? '.' : hex[foreground];
            all += hex[background];
        }
        all += "\n";
    }
    return all;
}

// The cursor stands at the end of the prompt (the row's trailing blanks
// cut), and the screen shows the text somewhere.
inline bool at_prompt(const Terminal& terminal, const std::string& prompt,
                      const std::string& text = "") {
    return terminal.row(terminal.cursor().first).ends_with(prompt) && terminal.shows(text);
}

}  // namespace testpc
