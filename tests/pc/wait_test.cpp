// The PC's idle step: what ends a wait, a wake from another thread, and a
// key loop's wait that stands for many time slices.
#include "pc/wait.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/keyboard.h"

namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

class Wait : public ::testing::Test {
  protected:
    void SetUp() override { pc::reset_lines(); }
    void TearDown() override { pc::reset_lines(); }
};

TEST_F(Wait, AWakeFromAnotherThreadEndsTheWait) {
    auto start = Clock::now();
    std::thread device([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pc::wake();
    });
    pc::idle(20000, pc::WaitFor{});
    device.join();
    EXPECT_LT(since(start), std::chrono::milliseconds(10000));
    // A wake that came before the wait ends the next one at once.
    pc::wake();
    start = Clock::now();
    pc::idle(20000, pc::WaitFor{});
    EXPECT_LT(since(start), std::chrono::milliseconds(10000));
}

// Line input ends only a wait that watches the lines; a byte already
// gathered from the line (not taken yet) ends it at once.
TEST_F(Wait, LineInputEndsOnlyAWaitThatWatchesTheLines) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    pc::connect_line(0, fds[0]);
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    auto start = Clock::now();
    pc::idle(200, pc::WaitFor{});
    EXPECT_GE(since(start), std::chrono::milliseconds(150));
    start = Clock::now();
    pc::idle(20000, pc::WaitFor{.lines = true});
    EXPECT_LT(since(start), std::chrono::milliseconds(10000));
    pc::line_devices.look(0);
    pc::line_devices.take_input(0);  // 'b' stays gathered
    start = Clock::now();
    pc::idle(20000, pc::WaitFor{.lines = true});
    EXPECT_LT(since(start), std::chrono::milliseconds(10000));
    ::close(fds[1]);
}

// The real clock: a key loop's wait sleeps once for the slices it may
// stand for and counts the milliseconds that passed.
TEST_F(Wait, AKeyLoopWaitStandsForTheSlicesThatPassed) {
    pc::RealClock real;
    pc::use_clock(&real);
    auto start = Clock::now();
    int slices = pc::stand_idle(300);
    auto took = since(start);
    pc::use_clock(nullptr);
    EXPECT_GE(slices, 250);
    EXPECT_LE(slices, 300);
    EXPECT_GE(took, std::chrono::milliseconds(250));

    pc::TestClock test;
    pc::use_clock(&test);
    EXPECT_EQ(pc::stand_idle(300), 1);  // the test clock sees every pass
    EXPECT_EQ(test.milliseconds(), 1);
    pc::use_clock(nullptr);
}

// A key already in the keyboard buffer ends a key loop's wait at once, on
// either clock, as a burst must be served as fast as it came; a delay and
// the passes of a wait for a lock, which do not read it, still take their
// time rather than spinning.
TEST_F(Wait, AKeyInTheBufferEndsOnlyAKeyLoopsWaitAtOnce) {
    pc::keyboard.reset();
    pc::keyboard.type({'k', 0});
    pc::RealClock real;
    pc::use_clock(&real);
    auto start = Clock::now();
    EXPECT_EQ(pc::stand_idle(1000), 1);
    EXPECT_LT(since(start), std::chrono::milliseconds(300));
    start = Clock::now();
    pc::delay(200);
    EXPECT_GE(since(start), std::chrono::milliseconds(190));
    start = Clock::now();
    for (int i = 0; i < 200; ++i) pc::give_up_time_slice();
    EXPECT_GE(since(start), std::chrono::milliseconds(150));

    pc::TestClock test;
    pc::use_clock(&test);
    EXPECT_EQ(pc::stand_idle(1000), 1);
    EXPECT_EQ(test.milliseconds(), 0);  // no time passed
    pc::use_clock(nullptr);
    pc::keyboard.reset();
}

}  // namespace
