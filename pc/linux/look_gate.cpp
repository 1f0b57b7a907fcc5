// The clock of the look gates.
#include "pc/look_gate.h"

#include <time.h>

namespace pc {

std::int64_t LookGate::now_us() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

}  // namespace pc
