// Where a UART's device thread blocks on Windows: the wake from another
// thread, a waitable handle for reading or writing, a socket's network
// event, the time-out, and a handle that cannot be waited on.
//
// Winsock's header comes before the rest of Windows'.
#include <winsock2.h>
// clang-format off
#include <windows.h>
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc/com/uart_wait.h"
#include "pc/windows/handles.h"
#include "tests/windows/loopback.h"

namespace {

using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

struct Event {
    HANDLE handle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
    int fd() const { return pc::windows::int_of(handle); }
};

TEST(DeviceWake, ASetFromAnotherThreadEndsTheWaitAndIsTakenByIt) {
    pc::DeviceWake wake;
    ASSERT_TRUE(wake.open());
    Event line;
    const auto start = Clock::now();
    std::thread main_flow([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.set();
    });
    const pc::DeviceWaitEnd end = wake.wait(line.fd(), -1, 5000);
    main_flow.join();
    EXPECT_FALSE(end.timed_out);
    EXPECT_FALSE(end.readable);
    EXPECT_LT(ms_since(start), 4000);
    // A set before the wait ends it as well; the wait takes the wake, so
    // the next one blocks until its time is up.
    wake.set();
    EXPECT_FALSE(wake.wait(-1, -1, 5000).timed_out);
    EXPECT_TRUE(wake.wait(-1, -1, 30).timed_out);
}

TEST(DeviceWake, AReadyHandleIsToldApartByTheWayItIsWatched) {
    pc::DeviceWake wake;
    ASSERT_TRUE(wake.open());
    Event ready, idle;
    SetEvent(ready.handle);
    struct Case {
        const char* what;
        int read_fd, write_fd;
        bool readable, timed_out;
    } cases[] = {
        {"ready to read", ready.fd(), idle.fd(), true, false},
        {"ready to write", idle.fd(), ready.fd(), false, false},
        {"one handle both ways", ready.fd(), ready.fd(), true, false},
        {"not watched", -1, -1, false, true},
        {"nothing ready", idle.fd(), idle.fd(), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const pc::DeviceWaitEnd end = wake.wait(c.read_fd, c.write_fd, 20);
        EXPECT_EQ(end.readable, c.readable);
        EXPECT_EQ(end.timed_out, c.timed_out);
    }
}

// A socket is waited for through its network event, as the line devices
// hand it over.
TEST(DeviceWake, ASocketsNetworkEventTellsOfArrivedBytes) {
    testwin::Loopback line;
    ASSERT_TRUE(line.connected());
    WSAEVENT event = WSACreateEvent();
    ASSERT_EQ(WSAEventSelect(line.door, event, FD_READ | FD_CLOSE), 0);
    const int fd = pc::windows::int_of(event);

    pc::DeviceWake wake;
    ASSERT_TRUE(wake.open());
    EXPECT_TRUE(wake.wait(fd, -1, 30).timed_out);
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send(line.caller, "x", 1, 0);
    });
    const pc::DeviceWaitEnd end = wake.wait(fd, -1, 5000);
    caller.join();
    EXPECT_TRUE(end.readable);
    EXPECT_FALSE(end.timed_out);
    WSANETWORKEVENTS events{};
    ASSERT_EQ(WSAEnumNetworkEvents(line.door, event, &events), 0);
    EXPECT_TRUE(events.lNetworkEvents & FD_READ);
    WSACloseEvent(event);
}

// A handle that is no waitable object does not make the thread spin: it
// pauses and looks at the device, and a wake still ends the pause.
TEST(DeviceWake, AHandleThatCannotBeWaitedOnGivesALookAfterAPause) {
    pc::DeviceWake wake;
    ASSERT_TRUE(wake.open());
    const int stale = 0x0FFFFFF0;  // no handle of this process
    const auto start = Clock::now();
    int looks = 0;
    while (ms_since(start) < 100) {
        const pc::DeviceWaitEnd end = wake.wait(stale, -1, -1);
        EXPECT_TRUE(end.readable);
        ++looks;
    }
    EXPECT_LT(looks, 50);
}

}  // namespace
