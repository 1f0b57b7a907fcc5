// How the Windows side of the PC hands waitable objects through the
// pieces' system-neutral headers: where a header speaks of an int
// descriptor, Windows passes a waitable HANDLE (an event, the console's
// input, a process), which the idle step waits on. Win32 handles are
// 32-bit significant on 64-bit Windows, so one fits an int both ways.
#pragma once

#include <windows.h>

#include <cstdint>

namespace pc::windows {

inline HANDLE handle_of(int descriptor) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(descriptor));
}

inline int int_of(HANDLE handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
}

}  // namespace pc::windows
