// The exact rate of a COM port through its device control block: the
// driver takes any rate it can make, standard or not; a rate it does not
// take is refused.
#include "pc/com/tty_rate.h"

#include <windows.h>

#include "pc/windows/handles.h"

namespace pc {

namespace {

bool state_of(HANDLE port, DCB& dcb) {
    dcb = DCB{};
    dcb.DCBlength = sizeof dcb;
    return GetCommState(port, &dcb) != 0;
}

}  // namespace

long tty_rate(int fd) {
    DCB dcb;
    if (!state_of(windows::handle_of(fd), dcb)) return 0;
    return static_cast<long>(dcb.BaudRate);
}

bool set_tty_rate(int fd, long bits_per_second) {
    const HANDLE port = windows::handle_of(fd);
    DCB dcb;
    if (bits_per_second <= 0 || !state_of(port, dcb)) return false;
    dcb.BaudRate = static_cast<DWORD>(bits_per_second);
    if (!SetCommState(port, &dcb)) return false;
    // A driver may take the call and keep its rate (Wine does so with a
    // rate its tty has no code for): the rate is set when it reads back.
    return tty_rate(fd) == bits_per_second;
}

}  // namespace pc
