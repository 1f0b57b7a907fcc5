// The caller's end of a door's line in whole-program tests: a descriptor
// (the master of a pty, one end of a socketpair) whose bytes a caller's
// ANSI terminal shows in code page 437, and on which the caller types.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "tests/support/terminal.h"

namespace testpc {

class CallerLine : public Terminal {
  public:
    // Takes over the descriptor; closed at the end, or by hang_up.
    explicit CallerLine(int fd, int rows = 24, int columns = 80)
        : Terminal(rows, columns, Encoding::cp437), fd_(fd) {}
    ~CallerLine() { hang_up(); }
    CallerLine(const CallerLine&) = delete;
    CallerLine& operator=(const CallerLine&) = delete;

    // Reads what the door sent within up to ms milliseconds; returns at the
    // first quiet moment after something came, or when the line ends.
    void pump(int ms) {
        if (fd_ < 0) return;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) return;
            received_.append(buffer, static_cast<std::size_t>(n));
            feed(std::string_view(buffer, static_cast<std::size_t>(n)));
            if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) return;
        }
    }

    void send(std::string_view bytes) {
        if (fd_ < 0) return;
        ssize_t ignored = ::write(fd_, bytes.data(), bytes.size());
        (void)ignored;
    }

    // The caller goes: the line's far end is closed.
    void hang_up() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    // Every byte the door sent, as it came.
    const std::string& received() const { return received_; }

  private:
    int fd_;
    std::string received_;
};

}  // namespace testpc
