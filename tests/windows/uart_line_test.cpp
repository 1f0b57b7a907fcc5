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
        WSADATA data;
        EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
        EXPECT_EQ(listen(listener, 1), 0);
        caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        door = accept(listener, nullptr, nullptr);
        closesocket(listener);
        const pc::LineOpening opening =
            pc::line_devices.open(com2_port, "FD " + std::to_string(door));
        EXPECT_TRUE(opening.connected) << opening.reason;
    }
    ~UartLine() override {
        pc::disconnect_line(com2_port);
        pc::set_vector(0x0B, nullptr);
        pc::reset_pic();
        closesocket(caller);
        closesocket(door);
        WSACleanup();
    }

    void type(const std::string& bytes) {
        ASSERT_EQ(send(caller, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    // What reached the caller so far (within a second).
    std::string heard(std::size_t expected) {
        std::string bytes;
        u_long non_blocking = 1;
        ioctlsocket(caller, FIONBIO, &non_blocking);
        eventually([&] {
            char buffer[256];
            const int n = recv(caller, buffer, sizeof buffer, 0);
            if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
            return bytes.size() >= expected;
        });
        return bytes;
    }

    SOCKET caller = INVALID_SOCKET;
    SOCKET door = INVALID_SOCKET;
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
    shutdown(caller, SD_BOTH);
    closesocket(caller);
    caller = INVALID_SOCKET;
    ASSERT_TRUE(eventually([] { return (pc::port_in(com2 + 6) & 0x80) == 0; }));
}

}  // namespace
