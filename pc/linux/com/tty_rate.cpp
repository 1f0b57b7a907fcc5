// The exact rate of a tty through the kernel's termios2: a standard rate
// keeps its speed code, so that whoever reads the tty's settings the usual
// way still finds it; any other is set as "other" with the number itself.
// This file must not see <termios.h>, whose declarations clash with the
// kernel's.
#include "pc/com/tty_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace pc {

namespace {

struct Speed {
    long bps;
    unsigned code;
};

constexpr Speed speeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

unsigned code_of(long bits_per_second) {
    for (const Speed& s : speeds)
        if (s.bps == bits_per_second) return s.code;
    return BOTHER;
}

}  // namespace

long tty_rate(int fd) {
    termios2 now{};
    if (ioctl(fd, TCGETS2, &now) != 0) return 0;
    return static_cast<long>(now.c_ospeed);
}

bool set_tty_rate(int fd, long bits_per_second) {
    termios2 now{};
    if (bits_per_second <= 0 || ioctl(fd, TCGETS2, &now) != 0) return false;
    // The receiving rate follows the sending one (no input speed of its own).
    now.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    now.c_cflag |= code_of(bits_per_second);
    now.c_ospeed = static_cast<speed_t>(bits_per_second);
    now.c_ispeed = static_cast<speed_t>(bits_per_second);
    return ioctl(fd, TCSETS2, &now) == 0;
}

}  // namespace pc
