// Whole remote games with the door's own UART driver (INTERNAL): a caller
// on COM2 through an inherited socket or a pty by its path, on the test PC;
// then the real FLIPSTK under ptys, the caller's line by path or on the
// door's standard input and output. The caller's screen, as libvterm draws
// it from what came down the line, is held against the sysop's; after every
// end the UART, the controller's mask bit and the vector are as found.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "door/state.h"
#include "game/flow.h"
#include "pc/com/interrupts.h"
#include "pc/com/line_device.h"
#include "pc/com/ports.h"
#include "pc/com/uart.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/line.h"
#include "serial/uart.h"
#include "tests/support/caller_screen.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/key_pacer.h"
#include "tests/support/program_reset.h"
#include "tests/support/pty_run.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::CallerScreen;
using testpc::TestPc;

constexpr int com2 = 1;
constexpr std::uint8_t com2_vector = 0x0B;
constexpr std::uint8_t irq3 = 0x08;

// Everything the caller's end has been sent so far, without waiting.
std::string take_far(int fd) {
    std::string bytes;
    if (fd < 0) return bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

void make_raw(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    ::cfmakeraw(&modes);
    ::tcsetattr(fd, TCSANOW, &modes);
}

// The caller's line: a socketpair given to the door as "FD n", or a pty
// the door opens by its path. far is where the caller types and reads.
struct CallerLine {
    const char* kind;
    bool pty;
};

class InternalGame : public ::testing::TestWithParam<CallerLine> {
  protected:
    InternalGame() {
        testpc::reset_flipstk();
        pc::use_clock(&caller);
        pc.clock.set({1991, 1, 12}, {14, 45, 0, 0});
        std::string device;
        if (GetParam().pty) {
            int slave = -1;
            EXPECT_EQ(::openpty(&far, &slave, nullptr, nullptr, nullptr), 0);
            make_raw(slave);
            device = ::ttyname(slave);
            ::close(slave);
        } else {
            int fds[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
            int size = 16 * 1024 * 1024;
            ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            far = fds[1];
            device = "FD " + std::to_string(fds[0]);
        }
        ::fcntl(far, F_SETFL, ::fcntl(far, F_GETFL) | O_NONBLOCK);
        pc.put_file(
            "STAKZ1.CFG",
            "BBSTYPE QUICK\r\nBBSFILE DORINFO1.DEF\r\nINTERNAL\r\nCOMDEVICE " + device + "\r\n");
        pc.put_file("DORINFO1.DEF", testpc::fixture("DORINFO1.DEF").bytes());
        pc::set_command_line({"1"});
        caller.type_on_line(far, com2, [] { return serial::line_char_waiting(); });
        // The caller's screen at each wait, as the sysop's is photographed.
        caller.at_each_wait([this] {
            pc::settle_devices();
            screen.feed(take_far(far));
            at_waits.push_back(screen.row(1) + "\n" + screen.row(3));
            if (waits_to_compare.count(static_cast<int>(at_waits.size()) - 1))
                compared +=
                    testpc::differences(caller.at(static_cast<int>(at_waits.size()) - 1), screen);
        });
    }
    ~InternalGame() override {
        pc::use_clock(&pc.clock);
        if (far >= 0) ::close(far);
    }

    // Runs the game as boot would; the UART was found as a BBS leaves a
    // line (DTR and RTS up, no interrupts, its line masked).
    int run() {
        const int code = pc.run(game::run_game);
        pc::settle_devices();
        screen.feed(take_far(far));
        return code;
    }

    TestPc pc;
    testpc::KeyPacer caller{pc};
    int far = -1;
    CallerScreen screen;
    std::vector<std::string> at_waits;
    std::set<int> waits_to_compare;
    std::string compared;
};

// The UART came up as a BBS leaves a line with a caller on it (DTR and RTS
// up, no interrupts) with its line masked at the controller; the driver
// puts that back, and never touches DTR.
void expect_put_back(const std::string& when) {
    const pc::UartProbe probe = pc::probe_uart(com2);
    EXPECT_EQ(probe.interrupt_enable, 0x00) << when;
    EXPECT_EQ(probe.modem_control, 0x03) << when;
    EXPECT_EQ(pc::port_in(0x21) & irq3, irq3) << when;
    EXPECT_EQ(probe.dtr_changes, 0u) << when;
}

bool shows(const testpc::Shot& shot, const std::string& text) {
    for (int r = 1; r <= 25; ++r)
        if (shot.row(r).find(text) != std::string::npos) return true;
    return false;
}

TEST_P(InternalGame, TheCallerPlaysAndSeesWhatTheSysopSees) {
    const pc::InterruptHandler bios_vector = pc::get_vector(com2_vector);
    caller.keys("x");  // the welcome
    caller.keys("N");  // no instructions
    const int stats = caller.keys("x");
    const int bet = caller.keys("Q\r");
    caller.keys("x");  // the rankings
    waits_to_compare = {stats, bet};

    EXPECT_EQ(run(), 0);

    EXPECT_EQ(caller.keys_left(), 0u) << "the game ended before the script";
    EXPECT_EQ(door::state.line_port, 2);
    EXPECT_EQ(caller.at(stats).row(1), "Players Current Stats");
    EXPECT_EQ(caller.at(stats).row(3), "Name         : Anna Carter");
    EXPECT_EQ(compared, "") << "rows where the caller's screen differs from the sysop's";
    EXPECT_EQ(at_waits.at(stats), "Players Current Stats\nName         : Anna Carter");
    EXPECT_EQ(TestPc::row(1), "Returning To BBS;  Please Wait!");
    EXPECT_EQ(screen.row(1), "Returning To BBS;  Please Wait!");
    // The caller's 2400 bits per second, and the hardware as it was.
    EXPECT_EQ(pc::probe_uart(com2).divisor, 48);
    expect_put_back("after the game");
    EXPECT_EQ(pc::get_vector(com2_vector), bios_vector);
    EXPECT_FALSE(serial::uart_state.uart_installed);
}

TEST_P(InternalGame, ACarrierLostAtTheBetPromptIsLoggedAndTheDoorEnds) {
    caller.keys("x");
    caller.keys("N");
    caller.keys("x");
    // A pty's caller hangs up by closing the master.
    const int hang_up = caller.caller_hangs_up([this] {
        if (GetParam().pty) {
            ::close(far);
            far = -1;
        } else {
            ::shutdown(far, SHUT_RDWR);
        }
    });

    EXPECT_EQ(run(), 0);

    EXPECT_TRUE(shows(caller.at(hang_up), "or enter your bet:"));
    EXPECT_EQ(TestPc::row(1), "Carrier Lost!  There goes Alt-H <grin>!");
    const std::string log = pc.read_file("HANG.TXT");
    EXPECT_TRUE(log.starts_with("Anna Carter Hung Up On Saturday January 12, 1991 at  2:4")) << log;
    EXPECT_TRUE(log.ends_with(" p.m.\r\n")) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1);
    expect_put_back("after the hang-up");
}

INSTANTIATE_TEST_SUITE_P(OnEachLine, InternalGame,
                         ::testing::Values(CallerLine{"InheritedSocket", false},
                                           CallerLine{"PtyByPath", true}),
                         [](const auto& info) { return std::string(info.param.kind); });

// ---------------------------------------------------------------------------
// The real FLIPSTK

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";

// The caller's end of a pty whose slave the door opens by path, read into a
// caller's screen.
struct CallerPty {
    CallerPty() {
        EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        make_raw(slave);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        path = ::ttyname(slave);
    }
    ~CallerPty() {
        ::close(master);
        ::close(slave);
    }
    bool shows(const std::string& text) {
        screen.feed(take_far(master));
        for (int r = 1; r <= 25; ++r)
            if (screen.row(r).find(text) != std::string::npos) return true;
        return false;
    }
    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    int master = -1, slave = -1;
    std::string path;
    CallerScreen screen;
};

TEST(InternalDriver, TheRealDoorPlaysACallerOnAPtyByPathWhileTheSysopWatches) {
    testpc::Folder folder;
    CallerPty caller;
    folder.put("STAKZ1.CFG", "BBSTYPE QUICK\r\nBBSFILE DORINFO1.DEF\r\nINTERNAL\r\nCOMDEVICE " +
                                 caller.path + "\r\n");
    folder.put("DORINFO1.DEF", testpc::fixture("DORINFO1.DEF").bytes());
    testpc::RunOptions options;
    options.folder = folder.path();
    testpc::PtyRun sysop(flipstk, {"1"}, options);

    auto on = [&](const std::string& text, const std::string& keys) {
        ASSERT_TRUE(sysop.pump_until([&] { return caller.shows(text); }, 15000))
            << "waiting for: " << text << "\n"
            << sysop.output();
        caller.type(keys);
    };
    on("Press [Any Key] To Continue:", "x");
    on("Would you like instructions (Y/N):", "N");
    ASSERT_TRUE(sysop.pump_until([&] { return caller.shows("Players Current Stats"); }, 15000));
    ASSERT_TRUE(sysop.pump_until([&] { return sysop.shows("Name         : Anna Carter"); }, 15000));
    // Rows of plain text are the same on both screens (the console shows
    // the board's graphics as Unicode, the caller's terminal as bytes).
    int compared = 0;
    for (int r = 1; r <= 24; ++r) {
        const std::string local = sysop.row(r);
        if (std::any_of(local.begin(), local.end(), [](char c) { return c & 0x80; })) continue;
        EXPECT_EQ(caller.screen.row(r), local) << "row " << r;
        ++compared;
    }
    EXPECT_GE(compared, 20);
    caller.type("x");
    on("or enter your bet:", "Q\r");
    on("Total Winnings", "x");
    ASSERT_TRUE(
        sysop.pump_until([&] { return caller.shows("Returning To BBS;  Please Wait!"); }, 15000));
    testpc::expect_clean_end(sysop);
    EXPECT_TRUE(sysop.shows("Returning To BBS;  Please Wait!"));
}

TEST(InternalDriver, TheRealDoorPlaysACallerOnItsStandardInputAndOutput) {
    testpc::Folder folder;
    folder.put("STAKZ1.CFG",
               "BBSTYPE QUICK\r\nBBSFILE DORINFO1.DEF\r\nINTERNAL\r\nCOMDEVICE STDIO\r\n");
    folder.put("DORINFO1.DEF", testpc::fixture("DORINFO1.DEF").bytes());
    testpc::RunOptions options;
    options.folder = folder.path();
    testpc::PtyRun caller(flipstk, {"1"}, options);

    for (const auto& [shown, keys] : {std::pair{"Press [Any Key] To Continue:", "x"},
                                      {"Would you like instructions (Y/N):", "N"},
                                      {"Players Current Stats", "x"},
                                      {"or enter your bet:", "Q\r"},
                                      {"Total Winnings", "x"}}) {
        ASSERT_TRUE(caller.pump_until([&] { return caller.shows(shown); }, 15000))
            << shown << "\n"
            << caller.output();
        caller.send(keys);
    }
    EXPECT_TRUE(caller.pump_until([&] { return caller.shows("Returning To BBS;  Please Wait!"); }));
    testpc::expect_clean_end(caller);
}

}  // namespace
