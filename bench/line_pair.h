// A door's line and its caller's end for the benchmarks: a pty whose slave,
// the door's line, is raw, and whose master is the caller's terminal.
#pragma once

#include <pty.h>
#include <termios.h>

#include <cstdlib>

namespace bench {

struct LinePair {
    int near = -1;  // the door's line
    int far = -1;   // the caller's end
};

inline LinePair make_raw_pty() {
    LinePair p;
    if (openpty(&p.far, &p.near, nullptr, nullptr, nullptr) != 0) std::exit(2);
    termios raw{};
    tcgetattr(p.near, &raw);
    cfmakeraw(&raw);
    tcsetattr(p.near, TCSANOW, &raw);
    return p;
}

}  // namespace bench
