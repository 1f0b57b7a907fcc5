// The clock of the look gates: the tick count, which Windows keeps in
// memory shared with every process, so reading it is no system call.
#include "pc/look_gate.h"

#include <windows.h>

namespace pc {

std::int64_t LookGate::now_us() {
    return static_cast<std::int64_t>(GetTickCount64()) * 1000;
}

}  // namespace pc
