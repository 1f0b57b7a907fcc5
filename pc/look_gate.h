// When a check for keys looks at a device again. A device that may have
// news (a line, the terminal, the viewer's socket) is looked at when a wait
// may have found it readable (every wait marks it due: it blocks in a poll
// over it, pc/wait.h), or when its last look is look_interval_us old. A loop
// that sends and checks for a key after every line thus reads memory for a
// check that finds nothing new, and still sees a key within a few ms.
//
// The time is the system's coarse monotonic clock, read from memory: a
// check costs a few ns, and the interval is 4 ms plus up to one tick.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::int64_t look_interval_us = 4000;

class LookGate {
  public:
    // Whether a look is due now.
    bool due() const { return due_ || now_us() - looked_at_us_ >= look_interval_us; }
    // A look was made now.
    void looked() {
        due_ = false;
        looked_at_us_ = now_us();
    }
    // The next check looks, however recent the last look.
    void mark_due() { due_ = true; }
    // due(), and a look counted as made now when it is.
    bool take() {
        if (!due()) return false;
        looked();
        return true;
    }

  private:
    static std::int64_t now_us();

    bool due_ = true;
    std::int64_t looked_at_us_ = 0;
};

}  // namespace pc
