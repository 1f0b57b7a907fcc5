// The built-in UART driver against the PC's emulated UART, interrupt
// controller and vectors, with a socketpair as COM1's line: install and
// its errors, the rate, both rings, the handler, and the hardware put back
// at every end.
#include "serial/uart.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "pc/com/fossil.h"
#include "pc/com/interrupts.h"
#include "pc/com/line_device.h"
#include "pc/com/pic.h"
#include "pc/com/ports.h"
#include "pc/com/uart.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/line.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::read_far;

constexpr std::uint16_t com1 = 0x3F8;
constexpr std::uint8_t com1_vector = 0x0C;
constexpr std::uint8_t irq4 = 0x10;

std::string pattern(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 251);
    return bytes;
}

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::ptrdiff_t n = testpc::write_far(fd, std::string_view(bytes).substr(done));
        ASSERT_GT(n, 0);
        done += static_cast<std::size_t>(n);
    }
}

// What the hardware shows that the driver must put back.
struct Hardware {
    std::uint8_t ier, mcr, mask_bit;
    pc::InterruptHandler vector;
    unsigned dtr_changes;

    static Hardware now() {
        const pc::UartProbe probe = pc::probe_uart(0);
        return {probe.interrupt_enable, probe.modem_control,
                static_cast<std::uint8_t>(pc::port_in(0x21) & irq4), pc::get_vector(com1_vector),
                probe.dtr_changes};
    }
};

void expect_same(const Hardware& after, const Hardware& before, const std::string& when) {
    EXPECT_EQ(after.ier, before.ier) << when;
    EXPECT_EQ(after.mcr, before.mcr) << when;
    EXPECT_EQ(after.mask_bit, before.mask_bit) << when;
    EXPECT_EQ(after.vector, before.vector) << when;
    EXPECT_EQ(after.dtr_changes, 0u) << when << ": DTR changed";
}

class Uart : public ::testing::Test {
  protected:
    Uart() {
        serial::line_state = {};
        serial::reset_uart();
    }
    ~Uart() override {
        serial::line_close();
        serial::reset_uart();
    }

    // COM1 on a socketpair, and what a previous program left in its UART:
    // DTR up and RTS down, the modem status interrupt enabled (with OUT2
    // off it reaches nobody).
    int connect() {
        int far = pc.attach_line(0);
        pc::port_out(com1 + 4, 0x01);
        pc::port_out(com1 + 1, 0x08);
        return far;
    }

    static std::string read_line_bytes() {
        pc::settle_devices();
        std::string bytes;
        std::uint8_t byte = 0;
        while (serial::line_read_char(byte)) bytes += static_cast<char>(byte);
        return bytes;
    }

    std::string received(int far) { return pc.line_received(far); }

    testpc::TestPc pc;
};

TEST_F(Uart, InstallErrorsAreReportedAndEndTheProgramWithZero) {
    struct Case {
        const char* what;
        std::uint16_t port;
        bool line;
        bool installed_before;
        int code;
    } cases[] = {
        {"port 0", 0, true, false, 1},
        {"port 5", 5, true, false, 1},
        {"COM2 without a line device", 2, true, false, 2},  // the line is on COM1
        {"COM1 without a line device", 1, false, false, 2},
        {"a second install", 1, true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::reset_lines();
        serial::line_state = {};
        serial::reset_uart();
        if (c.line) pc.attach_line(0);
        if (c.installed_before) {
            ASSERT_TRUE(serial::line_open(true, 1));
        }
        pc::screen.reset();
        bool returned = false;
        int code = pc.run([&] {
            serial::line_open(true, c.port);
            returned = true;
        });
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(returned);
        EXPECT_EQ(testpc::TestPc::row(1), "com_install error: code = " + std::to_string(c.code));
        EXPECT_EQ(testpc::TestPc::row(2), "");
        serial::line_close();
    }
}

TEST_F(Uart, InstallProgramsTheUartAndUninstallPutsBackWhatItFound) {
    connect();
    // Another line's mask bit changes while the driver is installed: it is
    // not the driver's to put back.
    const Hardware before = Hardware::now();
    ASSERT_EQ(before.mask_bit, irq4);

    ASSERT_TRUE(serial::line_open(true, 1));
    pc::UartProbe probe = pc::probe_uart(0);
    EXPECT_EQ(probe.interrupt_enable, 0x01);  // received data only
    EXPECT_EQ(probe.modem_control, 0x0B);     // DTR as found, RTS, OUT2
    EXPECT_EQ(probe.line_control, 0x03);
    EXPECT_EQ(pc::port_in(0x21) & irq4, 0);
    EXPECT_EQ(pc::get_vector(com1_vector), &serial::uart_interrupt);
    pc::port_out(0x21, pc::port_in(0x21) ^ 0x01);

    serial::line_close();
    expect_same(Hardware::now(), before, "after uninstall");
    EXPECT_EQ(pc::port_in(0x21), pc::pic_mask_at_start ^ 0x01);
    EXPECT_FALSE(serial::uart_state.uart_installed);
}

TEST_F(Uart, TheRateProgramsTheDivisorAndTheFormatKeepsTheBreakBit) {
    connect();
    ASSERT_TRUE(serial::line_open(true, 1));
    struct Case {
        std::uint16_t baud;
        std::uint16_t divisor;
    } cases[] = {{2400, 48}, {38400, 3}, {19200, 6}, {9600, 12},
                 {300, 384}, {57600, 2}, {1, 57600}, {65535, 1}};
    for (const Case& c : cases) {
        serial::line_set_rate(c.baud);
        EXPECT_EQ(pc::probe_uart(0).divisor, c.divisor) << "baud " << c.baud;
        EXPECT_EQ(pc::probe_uart(0).line_control, 0x03) << "baud " << c.baud;
    }
    // The driver's own rate call takes 0 as 2; the line's takes it as no
    // rate known and leaves the divisor (sets only the format).
    serial::uart_set_rate(0);
    EXPECT_EQ(pc::probe_uart(0).divisor, 57600);
    serial::line_set_rate(2400);
    pc::port_out(com1 + 3, 0x1A);
    serial::line_set_rate(0);
    EXPECT_EQ(pc::probe_uart(0).divisor, 48);
    EXPECT_EQ(pc::probe_uart(0).line_control, 0x03);
    // 7 data bits, even parity and the break set by someone else: the line
    // format makes it 8N1 and leaves the break as it is.
    pc::port_out(com1 + 3, 0x5A);
    serial::line_set_rate(2400);
    EXPECT_EQ(pc::probe_uart(0).line_control, 0x43);
    EXPECT_EQ(pc::probe_uart(0).divisor, 48);
    // Not installed: nothing changes.
    serial::line_close();
    serial::uart_set_rate(300);
    EXPECT_EQ(pc::probe_uart(0).divisor, 48);
}

TEST_F(Uart, BytesTheCallerTypesAreReadInOrder) {
    int far = connect();
    ASSERT_TRUE(serial::line_open(true, 1));
    std::uint8_t byte = 0x55;
    EXPECT_FALSE(serial::line_read_char(byte));
    EXPECT_EQ(byte, 0);
    write_all(far, std::string("Q\r\x1b[A\0\xff", 7));
    pc::settle_devices();
    EXPECT_TRUE(serial::line_char_waiting());
    EXPECT_EQ(read_line_bytes(), std::string("Q\r\x1b[A\0\xff", 7));
    EXPECT_FALSE(serial::line_char_waiting());
}

TEST_F(Uart, TheReceiveRingKeeps4096BytesWhileTheDoorIsBusyAndDropsTheNext) {
    int far = connect();
    ASSERT_TRUE(serial::line_open(true, 1));
    const std::string typed = pattern(4097);
    write_all(far, typed);
    pc::settle_devices();
    EXPECT_EQ(serial::uart_state.rx_count.load(), 4096);
    EXPECT_EQ(read_line_bytes(), typed.substr(0, 4096));
    // The ring goes on working after being full.
    write_all(far, "zy");
    EXPECT_EQ(read_line_bytes(), "zy");
}

TEST_F(Uart, ASendLongerThanTheRingWaitsForTheHandlerAndEveryByteArrivesInOrder) {
    // A line that holds little, and a caller who reads only once the door
    // is stuck with a full ring.
    const testpc::SocketPair line = testpc::socket_pair();
    testpc::set_send_buffer(line.near_end, 4096);
    pc::connect_line(0, line.near_end);
    ASSERT_TRUE(serial::line_open(true, 1));
    const std::string bytes = pattern(1 << 20);
    std::atomic<bool> ring_was_full{false};
    std::atomic<bool> send_returned{false};
    std::atomic<bool> send_returned_before_reading{false};
    std::string got;
    std::thread caller([&] {
        for (int i = 0; i < 5000 && serial::uart_state.tx_count.load() < 4096; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ring_was_full = serial::uart_state.tx_count.load() == 4096;
        send_returned_before_reading = send_returned.load();
        got = read_far(line.far_end, bytes.size());
    });
    serial::line_send(bytes);
    send_returned = true;
    serial::line_flush();
    caller.join();
    testpc::close_far(line.far_end);
    EXPECT_TRUE(ring_was_full);
    EXPECT_FALSE(send_returned_before_reading);
    EXPECT_EQ(got.size(), bytes.size());
    EXPECT_TRUE(got == bytes);
}

TEST_F(Uart, TheTransmitInterruptIsSwitchedOffWhenTheRingIsEmpty) {
    int far = connect();
    ASSERT_TRUE(serial::line_open(true, 1));
    serial::line_send("Welcome\r\n");
    serial::line_send_char('!');
    serial::line_flush();
    EXPECT_EQ(received(far), "Welcome\r\n!");
    EXPECT_EQ(serial::uart_state.tx_count.load(), 0);
    EXPECT_EQ(pc::probe_uart(0).interrupt_enable, 0x01);
    // The next send starts the transmission again.
    serial::line_send("again");
    pc::settle_devices();
    EXPECT_EQ(received(far), "again");
}

TEST_F(Uart, PurgeThrowsAwayWhatTheHandlerHasNotSent) {
    int far = connect();
    ASSERT_TRUE(serial::line_open(true, 1));
    // With its line masked at the controller the handler cannot send.
    pc::port_out(0x21, pc::port_in(0x21) | irq4);
    serial::line_send("lost");
    pc::settle_devices();
    EXPECT_EQ(serial::uart_state.tx_count.load(), 4);
    serial::line_purge();
    EXPECT_EQ(serial::uart_state.tx_count.load(), 0);
    pc::port_out(0x21, pc::port_in(0x21) & ~irq4);
    serial::line_send("kept");
    serial::line_flush();
    EXPECT_EQ(received(far), "kept");
}

// A 16550 whose FIFO a previous program switched on adds C0h (and 08h for
// a time-out) to the identification: the handler still serves both ways.
TEST_F(Uart, AFifoLeftOnIsServedWithoutLooping) {
    int far = connect();
    pc::port_out(com1 + 2, 0xC7);  // on, cleared, trigger at 14 bytes
    ASSERT_EQ(pc::port_in(com1 + 2), 0xC1);
    ASSERT_TRUE(serial::line_open(true, 1));
    const std::string typed = pattern(100);  // past the trigger, and a time-out for the rest
    write_all(far, typed);
    EXPECT_EQ(read_line_bytes(), typed);
    const std::string sent = pattern(6000);
    serial::line_send(sent);
    serial::line_flush();
    EXPECT_TRUE(received(far) == sent);
    EXPECT_TRUE(pc::probe_uart(0).fifo_on);
}

TEST_F(Uart, TheCarrierFollowsTheLine) {
    struct Case {
        const char* what;
        std::function<void(int far)> hang_up;
    } cases[] = {
        {"the caller hangs up", [](int far) { testpc::hang_up_far(far); }},
        {"SIGHUP", [](int) { pc::line_devices.hang_up_all(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::reset_lines();
        serial::reset_uart();
        int far = connect();
        ASSERT_TRUE(serial::line_open(true, 1));
        pc::settle_devices();
        EXPECT_FALSE(serial::line_carrier_lost());
        c.hang_up(far);
        pc::settle_devices();
        EXPECT_TRUE(serial::line_carrier_lost());
        // More than the ring holds: the dead line takes it all and drops it,
        // so neither the send nor the flush waits for ever.
        serial::line_send(pattern(10000));
        serial::line_flush();
        EXPECT_TRUE(serial::line_carrier_lost());
        serial::line_close();
    }
}

TEST_F(Uart, CloseAndOpenAroundAShellTwiceComeBackAtTheRate) {
    int far = connect();
    const Hardware before = Hardware::now();
    ASSERT_TRUE(serial::line_open(true, 1));
    serial::line_set_rate(2400);
    for (int shell = 1; shell <= 2; ++shell) {
        SCOPED_TRACE("shell " + std::to_string(shell));
        serial::line_flush();
        serial::line_close();
        expect_same(Hardware::now(), before, "during the shell");
        write_all(far, "k");  // typed while the door is away
        ASSERT_TRUE(serial::line_open(true, 1));
        serial::line_set_rate(2400);
        EXPECT_EQ(pc::probe_uart(0).divisor, 48);
        EXPECT_EQ(pc::probe_uart(0).modem_control, 0x0B);
        serial::line_send("back");
        serial::line_flush();
        EXPECT_EQ(received(far), "back");
        EXPECT_EQ(read_line_bytes(), "k");
    }
}

// Every way the program can end runs the exit hook, which puts the UART,
// the mask bit and the vector back as found, without ever touching DTR.
TEST_F(Uart, EveryEndPutsTheHardwareBackAsFound) {
    struct Case {
        const char* what;
        std::function<void()> end;
        int code;
    } cases[] = {
        {"the program returns", [] {}, 0},
        {"halt", [] { pc::halt(4); }, 4},
        {"a run-time error", [] { pc::run_error(101); }, 101},
        {"SIGTERM",
         [] {
             ::raise(SIGTERM);
             pc::delay(10);  // a wait acts on it
         },
         128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::reset_pc();
        pc::use_clock(&pc.clock);
        serial::line_state = {};
        serial::reset_uart();
        connect();
        const Hardware before = Hardware::now();
        pc::install_signal_handlers();
        int code = pc.run([&] {
            serial::uart_register_exit_hook();
            serial::line_open(true, 1);
            serial::line_set_rate(19200);
            serial::line_send("bye");
            c.end();
        });
        pc::restore_signal_handlers();
        EXPECT_EQ(code, c.code);
        EXPECT_FALSE(serial::uart_state.uart_installed);
        expect_same(Hardware::now(), before, c.what);
    }
}

}  // namespace
