// The PC's serial hardware: the port space, the UARTs behind their line
// devices, the interrupt controller, the vectors and the interrupt flag,
// driven through the ports as a program drives them.
#include "pc/com/uart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "pc/com/fossil.h"
#include "pc/com/interrupts.h"
#include "pc/com/line_device.h"
#include "pc/com/pic.h"
#include "pc/com/ports.h"
#include "pc/wait.h"
#include "tests/support/test_pc.h"

namespace {

constexpr std::uint16_t com2 = 0x2F8;

void write_all(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

TEST(UartHardware, AUartAnswersOnlyWhereItsComPortHasALineDevice) {
    testpc::TestPc pc;
    for (std::uint16_t base : pc::uart_bases) {
        EXPECT_EQ(pc::port_in(base + 1), 0xFF) << std::hex << base;
        EXPECT_EQ(pc::port_in(base + 5), 0xFF) << std::hex << base;
    }
    EXPECT_EQ(pc::port_in(0x2FF + 1), 0xFF);  // past COM2's eight
    pc.attach_line(1);
    EXPECT_EQ(pc::port_in(com2 + 1), 0x00);
    EXPECT_EQ(pc::port_in(com2 + 5), 0x60);
    EXPECT_EQ(pc::port_in(0x3F8 + 1), 0xFF);
    EXPECT_EQ(pc::port_in(0x2E8 + 1), 0xFF);
    pc::disconnect_line(1);
    EXPECT_EQ(pc::port_in(com2 + 1), 0xFF);
    EXPECT_FALSE(pc::probe_uart(1).up);
}

TEST(UartHardware, RegistersComeUpAsABbsLeavesALineAndKeepWhatIsWritten) {
    testpc::TestPc pc;
    pc.attach_line(1);
    EXPECT_EQ(pc::port_in(com2 + 1), 0x00);  // interrupt enable
    EXPECT_EQ(pc::port_in(com2 + 2), 0x01);  // nothing pending
    EXPECT_EQ(pc::port_in(com2 + 3), 0x03);  // 8N1
    EXPECT_EQ(pc::port_in(com2 + 4), 0x03);  // DTR, RTS
    EXPECT_EQ(pc::port_in(com2 + 5), 0x60);  // transmitter empty
    EXPECT_EQ(pc::port_in(com2 + 6), 0xB0);  // carrier, DSR, CTS
    pc::port_out(com2 + 7, 0x5A);
    EXPECT_EQ(pc::port_in(com2 + 7), 0x5A);
    // The divisor latch shares the first two addresses.
    pc::port_out(com2 + 1, 0x0F);
    pc::port_out(com2 + 3, 0x83);
    EXPECT_EQ(pc::port_in(com2 + 0), 12);
    EXPECT_EQ(pc::port_in(com2 + 1), 0);
    pc::port_out(com2 + 0, 0x80);
    pc::port_out(com2 + 1, 0x01);
    pc::port_out(com2 + 3, 0x03);
    EXPECT_EQ(pc::probe_uart(1).divisor, 0x0180);
    EXPECT_EQ(pc::port_in(com2 + 1), 0x0F);
    // The FIFO of a 16550 shows in the identification's top bits.
    pc::port_out(com2 + 2, 0xC7);
    EXPECT_EQ(pc::port_in(com2 + 2) & 0xC0, 0xC0);
    pc::port_out(com2 + 2, 0x00);
    EXPECT_EQ(pc::port_in(com2 + 2), 0x01);
}

TEST(UartHardware, TheIdentificationGivesTheCausesInTheirOrder) {
    struct Case {
        const char* what;
        std::uint8_t fifo_control;
        std::string typed;
        std::uint8_t received_id;
    } cases[] = {
        {"an 8250", 0x00, "ab", 0x04},
        {"a FIFO below its trigger: the time-out", 0x41, "ab", 0xCC},  // trigger 4
        {"a FIFO at its trigger", 0x41, "abcdef", 0xC4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testpc::TestPc pc;
        int far = pc.attach_line(1);
        const std::uint8_t fifo = c.fifo_control ? 0xC0 : 0x00;
        pc::port_out(com2 + 2, c.fifo_control);
        pc::port_out(com2 + 1, 0x0B);  // received data, transmitter empty, modem status
        write_all(far, c.typed);
        pc::settle_devices();
        EXPECT_EQ(pc::port_in(com2 + 5) & 0x01, 0x01);  // data ready
        EXPECT_EQ(pc::port_in(com2 + 2), c.received_id);
        std::string read;
        for (std::size_t i = 0; i < c.typed.size(); ++i)
            read += static_cast<char>(pc::port_in(com2 + 0));
        EXPECT_EQ(read, c.typed);
        EXPECT_EQ(pc::port_in(com2 + 5) & 0x01, 0x00);
        // Then the transmitter empty cause, which its own report clears.
        EXPECT_EQ(pc::port_in(com2 + 2), 0x02 | fifo);
        EXPECT_EQ(pc::port_in(com2 + 2), 0x01 | fifo);
        // Writing a byte brings it back: the line took the byte at once.
        pc::port_out(com2 + 0, 'x');
        EXPECT_EQ(pc::port_in(com2 + 2), 0x02 | fifo);
        // The caller hangs up: a modem status change, cleared by reading it.
        ::shutdown(far, SHUT_RDWR);
        pc::settle_devices();
        EXPECT_EQ(pc::port_in(com2 + 2), 0x00 | fifo);
        EXPECT_EQ(pc::port_in(com2 + 6), 0x38);  // no carrier; its change
        EXPECT_EQ(pc::port_in(com2 + 2), 0x01 | fifo);
        EXPECT_EQ(pc::port_in(com2 + 6), 0x30);
    }
}

// A handler as a driver has one: it serves the UART until nothing is
// pending and ends the interrupt, and notes what it saw.
std::atomic<int> handled{0};
std::atomic<int> handled_with_interrupts_on{0};
std::atomic<bool> end_interrupts{true};
std::string handled_bytes;  // under the interrupt flag

void test_handler() {
    if (pc::interrupts_enabled()) ++handled_with_interrupts_on;
    while (!(pc::port_in(com2 + 2) & 0x01))
        handled_bytes += static_cast<char>(pc::port_in(com2 + 0));
    ++handled;
    if (end_interrupts) pc::port_out(0x20, 0x20);
}

std::string bytes_handled() {
    pc::disable_interrupts();
    std::string bytes = handled_bytes;
    pc::enable_interrupts();
    return bytes;
}

class UartInterrupts : public ::testing::Test {
  protected:
    UartInterrupts() {
        handled = 0;
        handled_with_interrupts_on = 0;
        end_interrupts = true;
        handled_bytes.clear();
        far = pc.attach_line(1);
        pc::set_vector(0x0B, test_handler);
        pc::port_out(com2 + 4, 0x0B);  // OUT2 lets the interrupt through
        pc::port_out(com2 + 1, 0x01);  // received data
    }
    static void unmask() { pc::port_out(0x21, pc::port_in(0x21) & ~0x08); }
    static std::uint8_t requested() {
        pc::port_out(0x20, 0x0A);
        return pc::port_in(0x20);
    }
    static std::uint8_t in_service() {
        pc::port_out(0x20, 0x0B);
        const std::uint8_t isr = pc::port_in(0x20);
        pc::port_out(0x20, 0x0A);
        return isr;
    }

    testpc::TestPc pc;
    int far = -1;
};

TEST_F(UartInterrupts, AMaskedRequestWaitsAndIsServedOnceTheLineIsUnmasked) {
    write_all(far, "a");
    pc::settle_devices();
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(requested() & 0x08, 0x08);
    unmask();
    ASSERT_TRUE(eventually([] { return handled > 0; }));
    EXPECT_EQ(bytes_handled(), "a");
    EXPECT_EQ(handled_with_interrupts_on, 0);
    EXPECT_EQ(requested() & 0x08, 0x00);
    EXPECT_EQ(in_service(), 0x00);
}

TEST_F(UartInterrupts, WithoutOut2NothingReachesTheController) {
    pc::port_out(com2 + 4, 0x03);
    unmask();
    write_all(far, "a");
    pc::settle_devices();
    EXPECT_EQ(requested() & 0x08, 0x00);
    EXPECT_EQ(handled, 0);
    EXPECT_EQ(pc::port_in(com2 + 2), 0x04);  // pending at the UART all the same
}

TEST_F(UartInterrupts, NoHandlerRunsWhileInterruptsAreDisabled) {
    unmask();
    pc::disable_interrupts();
    EXPECT_FALSE(pc::interrupts_enabled());
    write_all(far, "xyz");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handled, 0);
    pc::enable_interrupts();
    ASSERT_TRUE(eventually([] { return bytes_handled() == "xyz"; }));
}

TEST_F(UartInterrupts, ALineInServiceTakesNoFurtherRequestUntilItsEndOfInterrupt) {
    end_interrupts = false;
    unmask();
    write_all(far, "a");
    ASSERT_TRUE(eventually([] { return handled == 1; }));
    EXPECT_EQ(in_service(), 0x08);
    write_all(far, "b");
    pc::settle_devices();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(requested() & 0x08, 0x08);
    end_interrupts = true;
    pc::port_out(0x20, 0x63);  // the specific end of interrupt for line 3
    ASSERT_TRUE(eventually([] { return handled == 2; }));
    EXPECT_EQ(bytes_handled(), "ab");
}

TEST(UartHardware, VectorsStartAtTheBiosHandlersAndKeepWhatIsSet) {
    testpc::TestPc pc;
    const pc::InterruptHandler com1 = pc::get_vector(0x0C);
    ASSERT_NE(com1, nullptr);
    EXPECT_EQ(pc::get_vector(0x0B), com1);  // one handler for every hardware line
    EXPECT_NE(pc::get_vector(0x14), com1);
    pc::set_vector(0x0C, test_handler);
    EXPECT_EQ(pc::get_vector(0x0C), &test_handler);
    EXPECT_EQ(pc::get_vector(0x0B), com1);
    pc::set_vector(0x0C, com1);
    EXPECT_EQ(pc::get_vector(0x0C), com1);
}

TEST(UartHardware, DivisorsAndLineControlGiveTheRateAndFormatOfASerialPort) {
    struct Rate {
        std::uint16_t divisor;
        long rate;
    } rates[] = {{1, 115200}, {3, 38400}, {6, 19200}, {12, 9600}, {48, 2400},
                 {96, 1200},  {5, 23040}, {7, 16457}, {16, 7200}, {8, 14400},
                 {4, 28800},  {57600, 2}, {0, 0}};
    for (const Rate& r : rates) EXPECT_EQ(pc::rate_of_divisor(r.divisor), r.rate) << r.divisor;
    struct Format {
        std::uint8_t lcr;
        pc::LineFormat format;
    } formats[] = {
        {0x03, {8, false, pc::Parity::none}}, {0x1A, {7, false, pc::Parity::even}},
        {0x0B, {8, false, pc::Parity::odd}},  {0x07, {8, true, pc::Parity::none}},
        {0x2B, {8, false, pc::Parity::mark}}, {0x3B, {8, false, pc::Parity::space}},
        {0xC0, {5, false, pc::Parity::none}},
    };
    for (const Format& f : formats)
        EXPECT_TRUE(pc::format_of_line_control(f.lcr) == f.format) << std::hex << int(f.lcr);
}

// The UART drives a tty's settings only on a serial port; a pty keeps its
// own. The claim's rate works on any tty (a pty takes no other format than
// 8 bits without parity, so the format waits for a serial port).
TEST(UartHardware, OnlyASerialPortFollowsTheRateAndFormat) {
    testpc::TestPc pc;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string path = ::ttyname(slave);
    ASSERT_TRUE(pc::line_devices.open(1, path).connected);
    termios taken{};
    ASSERT_EQ(::tcgetattr(slave, &taken), 0);
    pc::port_out(com2 + 3, 0x80);
    pc::port_out(com2 + 0, 48);
    pc::port_out(com2 + 1, 0);
    pc::port_out(com2 + 3, 0x1A);
    pc::settle_devices();
    termios now{};
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(now.c_cflag, taken.c_cflag);
    EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&taken));
    pc::disconnect_line(1);

    struct User : pc::LineUser {
        void let_go() override { pc::line_devices.release(1); }
        void hang_up() override {}
        void catch_up() override {}
    } user;
    ASSERT_TRUE(pc::line_devices.open(1, path).connected);
    pc::LineClaim claim = pc::line_devices.claim(1, user);
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim.set_rate(7200));
    EXPECT_EQ(claim.rate(), 7200);
    EXPECT_TRUE(claim.set_rate(2400));
    EXPECT_EQ(claim.rate(), 2400);
    ASSERT_EQ(::tcgetattr(slave, &now), 0);
    EXPECT_EQ(::cfgetospeed(&now), static_cast<speed_t>(B2400));
    EXPECT_TRUE(*claim.format() == (pc::LineFormat{8, false, pc::Parity::none}));
    EXPECT_EQ(claim.modem_lines(), -1);  // a pty has none
    pc::disconnect_line(1);
    ::close(master);
    ::close(slave);
}

}  // namespace
