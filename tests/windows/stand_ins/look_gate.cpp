// Until the Windows look gate is built: its clock, for the tests that link
// against the PC without it.
#include "pc/look_gate.h"

#include <windows.h>

namespace pc {

std::int64_t LookGate::now_us() {
    return static_cast<std::int64_t>(GetTickCount64()) * 1000;
}

}  // namespace pc
