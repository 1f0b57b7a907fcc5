// A COM port's rate on Windows goes through its device control block; a
// handle that is no COM port, and a rate that is none, are refused.
#include "pc/com/tty_rate.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "pc/windows/handles.h"

namespace {

TEST(TtyRate, NoComPortAndNoRateAreRefused) {
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
    for (HANDLE handle : {read_end, write_end}) {
        const int fd = pc::windows::int_of(handle);
        EXPECT_EQ(pc::tty_rate(fd), 0);
        EXPECT_FALSE(pc::set_tty_rate(fd, 2400));
        EXPECT_FALSE(pc::set_tty_rate(fd, 0));
    }
    CloseHandle(read_end);
    CloseHandle(write_end);
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(pc::set_tty_rate(pc::windows::int_of(event), 9600));
    EXPECT_EQ(pc::tty_rate(pc::windows::int_of(event)), 0);
    CloseHandle(event);
}

}  // namespace
