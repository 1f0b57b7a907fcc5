// The emulated UART over a Windows line device: a loopback TCP connection
// handed to COM2 as a BBS hands over its caller's socket ("FD n"), the
// device thread moving bytes both ways, the interrupt handler it runs,
// and the carrier detect when the caller goes.
//
// Winsock's header comes before the rest of Windows'.
#include <winsock2.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "pc/com/fossil.h"
#include "pc/com/interrupts.h"
#include "pc/com/line_device.h"
#include "pc/com/pic.h"
#include "pc/com/ports.h"
#include "pc/com/uart.h"
#include "pc/wait.h"
#include "tests/windows/loopback.h"

namespace {

constexpr std::uint16_t com2 = 0x2F8;
constexpr int com2_port = 1;

bool eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 5000; ++i) {
        if (done()) return true;
        pc::settle_devices();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

// COM2's line: the door's end of a loopback connection, the caller's end
// kept here.
class UartLine : public ::testing::Test {
  protected:
    UartLine() {
        EXPECT_TRUE(line.connected());
        const pc::LineOpening opening =
            pc::line_devices.open(com2_port, "FD " + std::to_string(line.door));
        EXPECT_TRUE(opening.connected) << opening.reason;
    }
    ~UartLine() override {
        pc::disconnect_line(com2_port);
        pc::set_vector(0x0B, nullptr);
        pc::reset_pic();
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(send(line.caller, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    // What reached the caller, waiting a few seconds at most for expected bytes.
    std::string heard(std::size_t expected) {
        std::string bytes;
        u_long non_blocking = 1;
        ioctlsocket(line.caller, FIONBIO, &non_blocking);
        eventually([&] {
            char buffer[256];
            const int n = recv(line.caller, buffer, sizeof buffer, 0);
            if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
            return bytes.size() >= expected;
        });
        return bytes;
    }

    testwin::Loopback line;
};

TEST_F(UartLine, BytesGoBothWaysThroughTheRegisters) {
    EXPECT_EQ(pc::port_in(com2 + 5) & 0x61, 0x60);  // up, nothing received
    type("hello");
    ASSERT_TRUE(eventually([] { return pc::probe_uart(com2_port).unread == 5; }));
    std::string read;
    while (pc::port_in(com2 + 5) & 0x01) read += static_cast<char>(pc::port_in(com2 + 0));
    EXPECT_EQ(read, "hello");
    for (char byte : std::string("world")) pc::port_out(com2 + 0, static_cast<std::uint8_t>(byte));
    EXPECT_EQ(heard(5), "world");
}

std::atomic<int> handled{0};
std::string handled_bytes;  // under the interrupt flag

void handler() {
    while (!(pc::port_in(com2 + 2) & 0x01))
        handled_bytes += static_cast<char>(pc::port_in(com2 + 0));
    ++handled;
    pc::port_out(0x20, 0x20);
}

std::string bytes_handled() {
    pc::disable_interrupts();
    std::string bytes = handled_bytes;
    pc::enable_interrupts();
    return bytes;
}

TEST_F(UartLine, TheDeviceThreadRunsTheHandlerOnlyWithInterruptsEnabled) {
    handled = 0;
    handled_bytes.clear();
    pc::set_vector(0x0B, handler);
    pc::port_out(com2 + 4, 0x0B);  // OUT2
    pc::port_out(com2 + 1, 0x01);  // received data
    pc::port_out(0x21, pc::port_in(0x21) & ~0x08);
    pc::disable_interrupts();
    type("abc");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handled, 0);
    pc::enable_interrupts();
    ASSERT_TRUE(eventually([] { return bytes_handled() == "abc"; }));
    type("d");
    ASSERT_TRUE(eventually([] { return bytes_handled() == "abcd"; }));
}

TEST_F(UartLine, TheCarrierDetectDropsWhenTheCallerGoes) {
    EXPECT_EQ(pc::port_in(com2 + 6) & 0x80, 0x80);
    line.close_caller();
    ASSERT_TRUE(eventually([] { return (pc::port_in(com2 + 6) & 0x80) == 0; }));
}

}  // namespace
