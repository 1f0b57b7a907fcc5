// A program on the PC for the console tests: it boots, draws, and then does
// what its first argument asks, so that a test running it under a pty can
// see the terminal during the run and after every kind of end.
//
//   halt                 ends with halt(7)
//   error                ends with run-time error 106
//   wait                 waits for a key (the test sends a signal)
//   busy                 never waits (a second SIGTERM must still end it)
//   segv | abort         crashes
//   cells blink|noblink  every byte in every attribute, then waits for a key
//   mono                 the same cells in text mode 2
//   wide                 text mode 1 (40 columns), then waits for a key
//   bell                 rings the bell (BEL), then waits for a key
//   child                after a key runs /bin/sleep 1, then waits for a key
//   keys FILE N [MS [flush]]
//                        writes the next N keystrokes to FILE as "ascii scan",
//                        after a pause of MS milliseconds (what is typed
//                        meanwhile piles up) and, with flush, a flush of the
//                        keyboard that shows "flushed"
//   prompt [8x8]         (the 50-row mode with 8x8) lines down to a prompt on
//                        the screen's last row but one, then waits for a key
//   headless FILE        writes whether the console is active and whether
//                        keys arrived within half a second
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

std::string argument(int index) {
    return std::string(pc::param_str(index).view());
}

void banner(const std::string& mode) {
    pc::screen.write_line("Console probe");
    pc::screen.write_line("mode " + mode);
    pc::add_exit_handler([] { pc::screen.write_line("exit chain ran"); });
}

void fill_cells() {
    // Cell k holds byte k % 256 in attribute (k % 256 + k / 256 * 67) % 256:
    // every byte in every attribute over the screen's 2000 cells, and each
    // of the 256 attributes at least once.
    for (int k = 0; k < 80 * 25; ++k) {
        int attr = (k % 256 + k / 256 * 67) % 256;
        pc::screen.put_cell(k / 80 + 1, k % 80 + 1,
                            {static_cast<std::uint8_t>(k % 256), static_cast<std::uint8_t>(attr)});
    }
    pc::screen.hide_cursor();
}

void record_keys(const std::string& path, int count, int pause_ms, bool flush) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) pc::halt(2);
    pc::screen.write_line("ready for keys");
    pc::delay(pause_ms);
    if (flush) {
        pc::keyboard.flush();
        pc::screen.write_line("flushed");
    }
    for (int i = 0; i < count; ++i) {
        pc::Keystroke key = pc::keyboard.read_keystroke();
        std::fprintf(out, "%d %d\n", key.ascii, key.scan);
        std::fflush(out);
    }
    std::fclose(out);
    pc::halt(0);
}

void report_headless(const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) pc::halt(2);
    std::fprintf(out, "active %d\n", pc::console.active() ? 1 : 0);
    std::fflush(out);
    int keys = 0;
    std::int64_t end = pc::clock().milliseconds() + 500;
    while (pc::clock().milliseconds() < end) {
        if (pc::keyboard.key_pressed()) {
            pc::keyboard.read_keystroke();
            ++keys;
        }
        pc::give_up_time_slice();
    }
    std::fprintf(out, "keys %d\n", keys);
    std::fclose(out);
    pc::halt(0);
}

// A screen of lines and a prompt near the bottom whose end lies beyond
// column 60, as the door's prompts do.
void prompt(bool font8x8) {
    pc::screen.set_font8x8(font8x8);
    const int prompt_row = pc::screen.rows() - 1;
    for (int row = 1; row < prompt_row; ++row) pc::screen.write_line("line " + std::to_string(row));
    pc::screen.write("Place your bet, from 1 to 100, or press Q and Enter to end: ");
    pc::keyboard.read_key();
    pc::halt(0);
}

void busy() {
    pc::console.refresh();  // shown once, then never a wait again
    volatile unsigned long spin = 0;
    std::int64_t end = pc::clock().milliseconds() + 20000;
    while (pc::clock().milliseconds() < end) spin = spin + 1;
    pc::halt(1);
}

void probe() {
    std::string mode = argument(1);
    if (mode == "cells" || mode == "mono") {
        if (mode == "mono") pc::screen.set_text_mode(2);
        pc::screen.set_blink(argument(2) != "noblink");
        fill_cells();
        pc::keyboard.read_key();
        pc::halt(0);
    }
    if (mode == "wide") {
        pc::screen.set_text_mode(1);
        pc::screen.write_at(1, 1, "forty columns wide.....................|", 0x1E);
        pc::screen.write_at(2, 1, "second row", 0x07);
        pc::keyboard.read_key();
        pc::halt(0);
    }
    if (mode == "prompt") prompt(argument(2) == "8x8");
    banner(mode);
    if (mode == "halt") pc::halt(7);
    if (mode == "error") pc::run_error(106);
    if (mode == "wait") {
        pc::keyboard.read_key();
        pc::halt(0);
    }
    if (mode == "busy") busy();
    if (mode == "bell") {
        pc::screen.write("\a");
        pc::keyboard.read_key();
        pc::halt(0);
    }
    if (mode == "child") {
        pc::keyboard.read_key();
        if (pc::exec_program("/bin/sleep", "1") == 0) pc::screen.write_line("back from the child");
        pc::keyboard.read_key();
        pc::halt(0);
    }
    if (mode == "segv") {
        pc::console.refresh();
        std::raise(SIGSEGV);
    }
    if (mode == "abort") {
        pc::console.refresh();
        std::abort();
    }
    if (mode == "keys")
        record_keys(argument(2), std::atoi(argument(3).c_str()), std::atoi(argument(4).c_str()),
                    argument(5) == "flush");
    if (mode == "headless") report_headless(argument(2));
    pc::halt(3);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::boot(argc, argv, probe);
}
