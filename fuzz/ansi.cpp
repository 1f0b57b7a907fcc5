// The ANSI interpreter fed any bytes, as a door's output or a file shown to
// the caller may hold them: it must never read or write outside the screen
// or the window, whatever the numbers and the order of its sequences.
#include "serial/ansi.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pc/clock.h"
#include "pc/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The bell's beep waits on the clock: a test clock makes it instant.
    static pc::TestClock clock;
    pc::use_clock(&clock);
    pc::screen.reset();
    serial::reset_ansi();
    pc::screen.set_window(1, 1, 80, 24);
    serial::ansi_write(std::string_view(reinterpret_cast<const char*>(data), size));
    const int row = pc::screen.screen_cursor_row();
    const int column = pc::screen.screen_cursor_column();
    if (row < 1 || row > pc::screen.rows() || column < 1 || column > pc::screen.columns())
        std::abort();
    return 0;
}
