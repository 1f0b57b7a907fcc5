// The caller's side of a line in tests of the line devices and the FOSSIL:
// reading what a far end was given, and SIGPIPE at its deadly default.
// Header-only, like door_setup.h.
#pragma once

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <string>

namespace testpc {

// Reads a descriptor until count bytes came or a second passed quietly.
inline std::string read_far(int fd, std::size_t count) {
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// What the far end has been given so far, without waiting.
inline std::string read_now(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// SIGPIPE at its default, which ends the process, while it lives: a write
// that let it through would kill the test.
struct DefaultSigpipe {
    struct sigaction saved {};
    DefaultSigpipe() {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &action, &saved);
    }
    ~DefaultSigpipe() { sigaction(SIGPIPE, &saved, nullptr); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;
};

}  // namespace testpc
