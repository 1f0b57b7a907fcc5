// The ANSI interpreter fed any bytes, as a door's output or a file shown to
// the caller may hold them: it must never read or write outside the screen
// or the window, whatever the numbers and the order of its sequences. The
// input's last four bytes give the window (left, top, right, bottom; one
// that does not fit leaves the whole screen), the bytes before them are
// interpreted, so that an ANSI file as a seed starts as it does.
//
// Checked after every byte: the parser's state and parameter index stay in
// their ranges and the cursor stays inside the window. At the end: the
// cells outside the window are as they were, unless a text mode switch
// (which gives the whole screen back as the window) came in between. Then
// the same bytes again, from the same start, through the whole-text path in
// pieces whose lengths the input gives: the screen, the cursor, the
// attribute and the parser must come out as the byte-at-a-time run left
// them.
#include "serial/ansi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "fuzz/fail.h"
#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

constexpr pc::Cell outside{'#', 0x1F};

bool inside(const pc::Rect& window, int row, int column) {
    return row >= window.top && row <= window.bottom && column >= window.left &&
           column <= window.right;
}

void fill_outside(const pc::Rect& window) {
    for (int row = 1; row <= pc::screen.rows(); ++row)
        for (int column = 1; column <= pc::screen.columns(); ++column)
            if (!inside(window, row, column)) pc::screen.put_cell(row, column, outside);
}

void check_outside(const pc::Rect& window) {
    for (int row = 1; row <= pc::screen.rows(); ++row)
        for (int column = 1; column <= pc::screen.columns(); ++column)
            if (!inside(window, row, column) && !(pc::screen.cell(row, column) == outside))
                std::abort();
}

// Everything a run of the interpreter leaves, to hold two runs together.
struct Outcome {
    std::vector<pc::Cell> cells;
    int row, column, mode;
    pc::Rect window;
    std::uint8_t attribute;
    serial::AnsiState parser;

    bool operator==(const Outcome& o) const {
        const serial::AnsiState &a = parser, &b = o.parser;
        return cells == o.cells && row == o.row && column == o.column && mode == o.mode &&
               window == o.window && attribute == o.attribute && a.ansi_state == b.ansi_state &&
               std::equal(std::begin(a.ansi_params), std::end(a.ansi_params),
                          std::begin(b.ansi_params)) &&
               a.ansi_param_index == b.ansi_param_index && a.ansi_quote == b.ansi_quote &&
               a.ansi_string.view() == b.ansi_string.view() && a.ansi_reverse == b.ansi_reverse &&
               a.saved_column == b.saved_column && a.saved_row == b.saved_row;
    }
};

Outcome outcome() {
    Outcome o{{},
              pc::screen.screen_cursor_row(),
              pc::screen.screen_cursor_column(),
              pc::screen.text_mode(),
              pc::screen.window(),
              pc::screen.attribute(),
              serial::ansi};
    for (int row = 1; row <= pc::Screen::max_rows; ++row)
        for (int column = 1; column <= pc::Screen::max_columns; ++column)
            o.cells.push_back(pc::screen.cell(row, column));
    return o;
}

// A fresh screen and parser, the window from the corners (when given), the
// cells outside it marked.
pc::Rect start(const std::uint8_t* corners) {
    pc::screen.reset();
    pc::keyboard.flush();  // a status report types its answer
    serial::reset_ansi();
    if (corners != nullptr)
        pc::screen.set_window(corners[0] % 82, corners[1] % 27, corners[2] % 82, corners[3] % 27);
    fill_outside(pc::screen.window());
    return pc::screen.window();
}

// The bytes through ansi_write, in pieces of 1 to 16 bytes: each piece's
// length is the low four bits of its first byte, plus one.
void write_in_pieces(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const std::size_t length = std::min<std::size_t>(size, (data[0] & 15u) + 1);
        serial::ansi_write(std::string_view(reinterpret_cast<const char*>(data), length));
        data += length;
        size -= length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bell's beep waits on the clock: a test clock makes it instant.
    static pc::TestClock clock;
    pc::use_clock(&clock);
    const std::uint8_t* corners = nullptr;
    if (size >= 4) {
        corners = data + size - 4;
        size -= 4;
    }
    const pc::Rect window = start(corners);
    const int mode = pc::screen.text_mode();

    bool switched = false;
    for (std::size_t i = 0; i < size; ++i) {
        serial::ansi_put_char(data[i]);
        if (serial::ansi.ansi_state > serial::ansi_number || serial::ansi.ansi_param_index < 1 ||
            serial::ansi.ansi_param_index > 10)
            std::abort();
        switched = switched || pc::screen.text_mode() != mode || !(pc::screen.window() == window);
        const pc::Rect now = pc::screen.window();
        if (!inside(now, pc::screen.screen_cursor_row(), pc::screen.screen_cursor_column()))
            std::abort();
    }
    if (!switched) check_outside(window);

    const Outcome each = outcome();
    start(corners);
    write_in_pieces(data, size);
    if (!(outcome() == each)) fuzzing::fail("ansi_write differs from ansi_put_char");
    return 0;
}
