// A serial port's rate reaches its tty exactly: the rate a UART divisor
// gives, standard or not, is what the tty reads back. A pty keeps the
// rate it is given in the kernel's exact-rate settings, so it stands in
// for a serial tty here. Read back with the kernel's own call, which
// <termios.h> cannot be included beside.
#include "pc/com/tty_rate.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "pc/com/line_device.h"
#include "pc/com/uart.h"
#include "tests/support/test_pc.h"

namespace {

struct Pty {
    int master = -1;
    int slave = -1;
    std::string path;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        EXPECT_EQ(::grantpt(master), 0);
        EXPECT_EQ(::unlockpt(master), 0);
        path = ::ptsname(master);
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        EXPECT_GE(slave, 0);
    }
    ~Pty() {
        ::close(slave);
        ::close(master);
    }
};

termios2 settings_of(int fd) {
    termios2 now{};
    EXPECT_EQ(::ioctl(fd, TCGETS2, &now), 0);
    return now;
}

// Divisors for rates the standard speed table has no code for, and one it
// has: the tty takes each exactly, sending and receiving. A standard rate
// keeps its code, so that the usual settings calls still see it.
TEST(TtyRate, TheRateOfADivisorReachesTheTtyExactly) {
    testpc::TestPc pc;
    Pty pty;
    ASSERT_TRUE(pc::line_devices.open(0, pty.path).connected);
    struct Case {
        std::uint16_t divisor;
        long rate;
        unsigned code;
    } cases[] = {{16, 7200, BOTHER}, {8, 14400, BOTHER}, {4, 28800, BOTHER}, {3, 38400, B38400}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(pc::rate_of_divisor(c.divisor), c.rate);
        EXPECT_TRUE(pc::line_devices.set_rate(0, pc::rate_of_divisor(c.divisor)));
        const termios2 now = settings_of(pty.slave);
        EXPECT_EQ(now.c_ospeed, static_cast<speed_t>(c.rate));
        EXPECT_EQ(now.c_ispeed, static_cast<speed_t>(c.rate));
        EXPECT_EQ(now.c_cflag & CBAUD, c.code);
        EXPECT_EQ(pc::tty_rate(pty.slave), c.rate);
    }
    pc::line_devices.close(0);
}

// A tty found at a rate outside the standard table is given back at it,
// whatever rate the door set meanwhile.
TEST(TtyRate, ATtyFoundAtAnExactRateIsGivenBackAtIt) {
    testpc::TestPc pc;
    Pty pty;
    ASSERT_TRUE(pc::set_tty_rate(pty.slave, 7200));
    for (long set : {14400L, 38400L}) {
        SCOPED_TRACE(set);
        ASSERT_TRUE(pc::line_devices.open(0, pty.path).connected);
        EXPECT_TRUE(pc::line_devices.set_rate(0, set));
        EXPECT_EQ(settings_of(pty.slave).c_ospeed, static_cast<speed_t>(set));
        pc::line_devices.close(0);
        const termios2 now = settings_of(pty.slave);
        EXPECT_EQ(now.c_ospeed, 7200u);
        EXPECT_EQ(now.c_ispeed, 7200u);
    }
}

// What is no tty, or no rate, is refused and changes nothing.
TEST(TtyRate, NoTtyAndNoRateAreRefused) {
    Pty pty;
    ASSERT_TRUE(pc::set_tty_rate(pty.slave, 2400));
    EXPECT_FALSE(pc::set_tty_rate(pty.slave, 0));
    EXPECT_FALSE(pc::set_tty_rate(pty.slave, -9600));
    EXPECT_EQ(pc::tty_rate(pty.slave), 2400);
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(pc::set_tty_rate(pipe_ends[1], 2400));
    EXPECT_EQ(pc::tty_rate(pipe_ends[0]), 0);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
}

}  // namespace
