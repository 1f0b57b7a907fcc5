// The console's reading of the sysop's terminal: any bytes typed at an
// xterm, through the real terminal (a pty as the process's standard input
// and output) and curses, into BIOS keystrokes. An input is written to the
// pty at once and read until the keyboard buffer gets nothing more; what
// is left is thrown away, so that each input starts afresh.
//
// Checked: every keystroke is one a PC keyboard makes (an ASCII byte with
// its key's scan code, a glyph's code page 437 byte, or an extended key
// the programs know); there are never more keystrokes than bytes; and typed
// ASCII without Esc arrives byte for byte (Backspace, DEL and Ctrl-@ as
// the BIOS gives them).
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "pc/console.h"
#include "pc/keyboard.h"

namespace {

struct Terminal {
    int master = -1;
    int slave = -1;
    bool extended[256] = {};  // the scan codes of the extended keys made
};

Terminal terminal;

void drain_output() {
    char buffer[4096];
    while (read(terminal.master, buffer, sizeof buffer) > 0) {
    }
}

int unread() {
    int count = 0;
    ioctl(terminal.slave, FIONREAD, &count);
    return count;
}

// A character typed comes with its key's scan code; a glyph of code page
// 437 that no key types (an accented letter, a box corner, or the arrow of
// a control byte, as the PC's Alt and keypad digits give it) with none.
bool valid(pc::Keystroke key) {
    if (key.ascii == 0) return terminal.extended[key.scan];
    const bool printable_ascii = key.ascii >= 32 && key.ascii < 127;
    return key.scan == pc::scan::of_ascii(key.ascii) || (!printable_ascii && key.scan == 0);
}

// What typed ASCII without Esc becomes.
pc::Keystroke key_of_ascii(std::uint8_t byte) {
    if (byte == 0) return {0, 3};
    if (byte == 127) byte = 8;
    return {byte, pc::scan::of_ascii(byte)};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    termios modes{};
    cfmakeraw(&modes);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&terminal.master, &terminal.slave, nullptr, &modes, &size) != 0) std::abort();
    fcntl(terminal.master, F_SETFL, fcntl(terminal.master, F_GETFL) | O_NONBLOCK);
    // The pty is the sysop's terminal; libFuzzer reports on standard error.
    dup2(terminal.slave, STDIN_FILENO);
    dup2(terminal.slave, STDOUT_FILENO);
    setenv("TERM", "xterm", 1);
    // As under the PC's own handler: curses does not take window changes.
    std::signal(SIGWINCH, SIG_IGN);
    if (!pc::console.start()) std::abort();
    // Every byte of an input is there before it is read: a wait for the
    // rest of an Esc sequence would only cost time.
    set_escdelay(0);
    drain_output();

    for (const std::uint8_t scan :
         {3,  15, 59, 60, 61,  62,  63,  64,  65,  66,  67,  68,  71,  72,  73,  75,  76,  77, 79,
          80, 81, 82, 83, 133, 134, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131})
        terminal.extended[scan] = true;
    for (char letter = 'a'; letter <= 'z'; ++letter)
        terminal.extended[pc::scan::of_letter(letter)] = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The pty takes the bytes and hands them on by itself, in a moment
    // (longer on a busy machine: then the tries are spaced out, for some
    // seconds at most).
    std::size_t written = 0;
    for (int look = 0; written < bytes.size() || unread() < static_cast<int>(bytes.size());
         ++look) {
        if (written < bytes.size()) {
            const ssize_t n =
                write(terminal.master, bytes.data() + written, bytes.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        if (look > 1000) usleep(50);
        if (look == 100000) std::abort();
    }

    std::vector<pc::Keystroke> keys;
    for (;;) {
        pc::console.poll_input();
        const std::size_t before = keys.size();
        while (pc::keyboard.waiting() > 0) keys.push_back(pc::keyboard.read_keystroke());
        if (keys.size() == before && unread() == 0) break;
    }
    pc::console.discard_input();
    tcflush(terminal.slave, TCIFLUSH);
    drain_output();

    if (keys.size() > bytes.size()) std::abort();
    for (const pc::Keystroke key : keys)
        if (!valid(key)) std::abort();
    bool plain_ascii = true;
    for (const char byte : bytes)
        if (byte == '\x1b' || static_cast<std::uint8_t>(byte) >= 0x80) plain_ascii = false;
    if (plain_ascii) {
        if (keys.size() != bytes.size()) std::abort();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (!(keys[i] == key_of_ascii(static_cast<std::uint8_t>(bytes[i])))) std::abort();
    }
    return 0;
}
