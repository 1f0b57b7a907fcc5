// Terminal modes as one line of text, as `stty -g` prints them, so that
// two readings (a test's and a child program's) can be held side by side.
// Header-only and free of the test framework: the small programs that
// tests run use it too.
#pragma once

#include <termios.h>

#include <sstream>
#include <string>

namespace testpc {

inline std::string stty_g(const termios& modes) {
    std::ostringstream out;
    out << std::hex << modes.c_iflag << ':' << modes.c_oflag << ':' << modes.c_cflag << ':'
        << modes.c_lflag;
    for (cc_t c : modes.c_cc) out << ':' << static_cast<unsigned>(c);
    out << ':' << cfgetispeed(&modes) << ':' << cfgetospeed(&modes);
    return out.str();
}

}  // namespace testpc
