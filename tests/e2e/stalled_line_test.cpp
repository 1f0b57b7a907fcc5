// A caller who stops reading: the door's output fills the line and stays
// there. The caller is a DOOR32 telnet caller on a socket that holds
// little (a small send buffer on the door's end, a small receive buffer on
// the caller's) and keeps sending keys, but reads nothing.
//
// In the game (on the test PC, with its clock, so that the three minutes
// of the call cost no real time): a welcome far larger than the line and
// the driver's queue hold leaves the door waiting for room; the wait still
// serves the time limit, which ends the call two minutes in, and the door
// then lets the line go within seconds. With the FOSSIL and with the
// door's own UART driver.
//
// At the end (the real FLIPSTK, the time limit due at the first key wait):
// the flush waits a few seconds for a line that takes nothing and then
// gives up; a caller who reads slowly (1 KB a second) is waited for and
// gets every byte, the same bytes as a caller who reads at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "game/flow.h"
#include "pc/dos.h"
#include "tests/support/drop_files.h"
#include "tests/support/far_end.h"
#include "tests/support/folder.h"
#include "tests/support/program_reset.h"
#include "tests/support/pty_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/test_pc.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testpc::read_now;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
constexpr int door_fd = 7;
// The message begins on the status row on the sysop's screen and wraps.
const std::string time_limit = "(*** Time limit exceeded ***)";
const std::string time_limit_end = "Time limit exceeded ***)";

// A welcome of plain lines of 80 bytes each.
std::string welcome(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string number = std::to_string(i);
        text += "Line " + std::string(5 - number.size(), '0') + number + " " +
                std::string(68, '.') + "\r\n";
    }
    return text;
}

// A welcome that fills one page, no more, with as many bytes as a page
// carries: 20 lines of 255 shade characters, each three bytes in UTF-8.
std::string shaded_page() {
    std::string text;
    for (int i = 0; i < 20; ++i) text += std::string(255, '\xb1') + "\r\n";
    return text;
}

// The caller's keys, sent before the door reads any: the first More prompt
// of the welcome is answered "Non-stop", whichever of them the listing
// has taken by then.
const std::string caller_keys(40, 'N');

// A socketpair that holds little on each side. The caller's end is
// non-blocking; the door's end goes to the door, which owns it from then.
struct NarrowLine {
    int door = -1;
    int caller = -1;
    NarrowLine() {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        door = ends[0];
        caller = ends[1];
        int small = 4096;
        ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ::fcntl(caller, F_SETFL, ::fcntl(caller, F_GETFL) | O_NONBLOCK);
        EXPECT_EQ(::write(caller, caller_keys.data(), caller_keys.size()),
                  static_cast<ssize_t>(caller_keys.size()));
    }
    ~NarrowLine() { ::close(caller); }
    NarrowLine(const NarrowLine&) = delete;
    NarrowLine& operator=(const NarrowLine&) = delete;
};

// A DOOR32.SYS for a telnet caller on the door's handle, with minutes left.
std::string door32(int handle, int minutes) {
    return testpc::fixture("DOOR32.SYS")
        .set(1, "2")
        .set(2, std::to_string(handle))
        .set(9, std::to_string(minutes))
        .bytes();
}

// ---------------------------------------------------------------------------
// In the game, on the test PC

struct Driver {
    const char* name;
    bool internal;
};

class FrozenCaller : public ::testing::TestWithParam<Driver> {
  protected:
    FrozenCaller() {
        testpc::reset_flipstk();
        pc.clock.set({1991, 1, 12}, {14, 45, 0, 0});
    }
    ~FrozenCaller() override { testpc::reset_flipstk(); }

    bool sysop_sees(const std::string& text) const {
        for (int r = 1; r <= 25; ++r)
            if (testpc::TestPc::row(r).find(text) != std::string::npos) return true;
        return false;
    }

    testpc::TestPc pc;
    NarrowLine line;
};

INSTANTIATE_TEST_SUITE_P(Drivers, FrozenCaller,
                         ::testing::Values(Driver{"Fossil", false}, Driver{"Internal", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(FrozenCaller, TheTimeLimitEndsACallStuckOnAFullLine) {
    pc.put_file("WELCOME.ANS", welcome(6000));  // 480 KB
    pc.put_file("DOOR32.SYS", door32(line.door, 3));
    pc.put_file("STAKZ1.CFG", std::string("BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\n") +
                                  (GetParam().internal ? "INTERNAL\r\n" : ""));
    pc::set_command_line({"1"});

    const auto started = Clock::now();
    EXPECT_EQ(pc.run(game::run_game), 0);
    const auto took = Clock::now() - started;

    // Three minutes, of which the last two are not given: the time was up
    // two minutes in, and the door ended at most a minute after that.
    EXPECT_TRUE(sysop_sees(time_limit_end));
    EXPECT_GE(pc.clock.milliseconds(), 120'000);
    EXPECT_LT(pc.clock.milliseconds(), 180'000);
    EXPECT_FALSE(pc.has_file("HANG.TXT"));
    // The door was held by the line: the caller has only what the socket
    // could hold of the welcome, and the door gave up the rest within
    // seconds of real time.
    EXPECT_LT(read_now(line.caller).size(), 100'000u);
    EXPECT_LT(took, 40s);
}

// ---------------------------------------------------------------------------
// At the end, the real FLIPSTK

// The door for a telnet caller on a narrow socket, whose terminal speaks
// UTF-8, with one minute left: the time limit ends the call at its first
// wait for a key, right after a welcome of one page (15 KB on the wire).
struct TelnetCall {
    TelnetCall() : folder("flipstk-stalled") {
        folder.put("WELCOME.ANS", shaded_page());
        folder.put("DOOR32.SYS", door32(door_fd, 1));
        folder.put("STAKZ1.CFG", "BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\nCHARSET UTF8\r\n");
        testpc::RunOptions options;
        options.folder = folder.path();
        options.environment = {"TZ=UTC0"};
        options.inherited = {{line.door, door_fd}};
        door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"}, options);
        ::close(line.door);
        line.door = -1;
    }
    // Reads up to count bytes of what the caller was sent.
    void read(std::size_t count) {
        std::vector<char> buffer(count);
        const ssize_t n = ::read(line.caller, buffer.data(), count);
        if (n > 0) received.append(buffer.data(), static_cast<std::size_t>(n));
    }

    testpc::Folder folder;
    NarrowLine line;
    std::unique_ptr<testpc::PtyRun> door;
    std::string received;
};

void expect_ended_with_zero(int status) {
    ASSERT_NE(status, -1) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(StalledLine, AFrozenCallerIsLetGoAFewSecondsAfterTheTimeLimit) {
    TelnetCall call;
    const auto started = Clock::now();
    const int status = call.door->wait_end(40'000);
    const auto took = Clock::now() - started;
    ASSERT_NO_FATAL_FAILURE(expect_ended_with_zero(status));
    // Two seconds at the ANSI check, two in the exit handler and five for
    // the line that takes nothing.
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(call.door->shows(time_limit_end)) << testpc::rows_of(*call.door);
    EXPECT_EQ(call.folder.read("HANG.TXT"), "");
    call.read(1 << 20);
    EXPECT_LT(call.received.size(), 15'000u);
}

TEST(StalledLine, ASlowCallerGetsEveryByteTheDoorSent) {
    TelnetCall slow;
    TelnetCall quick;
    auto next_read = Clock::now();
    Clock::time_point quick_end, slow_end;
    const auto until = Clock::now() + 60s;
    while ((slow.door->running() || quick.door->running()) && Clock::now() < until) {
        slow.door->pump(5);
        quick.door->pump(5);
        quick.read(1 << 16);
        if (Clock::now() >= next_read) {
            slow.read(1024);
            next_read += 1s;
        }
        if (quick_end == Clock::time_point() && !quick.door->running()) quick_end = Clock::now();
        if (slow_end == Clock::time_point() && !slow.door->running()) slow_end = Clock::now();
    }
    ASSERT_NO_FATAL_FAILURE(expect_ended_with_zero(slow.door->wait_end(0)));
    ASSERT_NO_FATAL_FAILURE(expect_ended_with_zero(quick.door->wait_end(0)));
    slow.read(1 << 20);
    quick.read(1 << 20);

    EXPECT_TRUE(slow.received.ends_with(time_limit + "\r\n\r\n"));
    EXPECT_GT(slow.received.size(), 15'000u);
    EXPECT_TRUE(slow.received == quick.received)
        << slow.received.size() << " bytes against " << quick.received.size();
    // The flush at the end went on for longer than it waits for a line that
    // takes nothing, since this one kept taking.
    const auto longer = std::chrono::duration_cast<std::chrono::milliseconds>(slow_end - quick_end);
    EXPECT_GT(longer, 5s) << longer.count() << " ms";
}

}  // namespace
