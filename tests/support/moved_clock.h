// A clock that a test moves on for a real program it runs: the program is
// started with the library of tests/support/preload/moved_clock.cpp
// preloaded, and advance() moves the program's time of day and forward
// count on at once, as if that much time had passed. A test that waits
// for one of the program's own timers (the caller's time running out)
// moves the clock instead of sleeping through it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/preloaded.h"

namespace testpc {

class MovedClock {
  public:
    MovedClock() : folder_("flipstk-clock") { folder_.put("offset", std::string(8, '\0')); }

    // The entries for RunOptions::environment.
    std::vector<std::string> environment() const {
        std::vector<std::string> entries = preloaded(MOVED_CLOCK_LIBRARY);
        entries.push_back("FLIPSTK_MOVED_CLOCK=" + path());
        return entries;
    }

    // Moves the program's clocks on; it sees the time at its next reading.
    // Written in place, never truncated, since the program maps the file.
    void advance(std::chrono::milliseconds by) {
        moved_ms_ += by.count();
        const int fd = ::open(path().c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path();
        EXPECT_EQ(::pwrite(fd, &moved_ms_, sizeof moved_ms_, 0),
                  static_cast<ssize_t>(sizeof moved_ms_));
        ::close(fd);
    }

  private:
    std::string path() const { return folder_.path() + "/offset"; }

    Folder folder_;
    std::int64_t moved_ms_ = 0;
};

}  // namespace testpc
