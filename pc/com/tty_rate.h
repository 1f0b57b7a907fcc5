// A tty's line rate in bits per second, exactly: a rate the standard speed
// table lacks (7200, 14400, 28800, or any a UART divisor gives) is set as
// it is. Kept apart from the rest of the tty settings because the kernel's
// exact-rate settings cannot be declared beside the C library's. On
// Windows the tty is a COM port and fd its handle (pc/windows/handles.h).
#pragma once

namespace pc {

// The rate a tty sends at; 0 when fd is no tty or the rate is unknown.
long tty_rate(int fd);
// Sets a tty's sending and receiving rate; false when fd is no tty, the
// rate is not positive, or the system refuses it.
bool set_tty_rate(int fd, long bits_per_second);

}  // namespace pc
