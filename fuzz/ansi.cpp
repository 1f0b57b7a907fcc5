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
// (which gives the whole screen back as the window) came in between.
#include "serial/ansi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bell's beep waits on the clock: a test clock makes it instant.
    static pc::TestClock clock;
    pc::use_clock(&clock);
    pc::screen.reset();
    pc::keyboard.flush();  // a status report types its answer
    serial::reset_ansi();
    if (size >= 4) {
        const std::uint8_t* corners = data + size - 4;
        pc::screen.set_window(corners[0] % 82, corners[1] % 27, corners[2] % 82, corners[3] % 27);
        size -= 4;
    }
    const pc::Rect window = pc::screen.window();
    const int mode = pc::screen.text_mode();
    fill_outside(window);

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
    return 0;
}
