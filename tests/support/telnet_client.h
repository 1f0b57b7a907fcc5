// A real telnet client as a BBS caller's: the machine's client program
// when it has one, and the loopback listener it connects to, whose
// accepted socket a test hands the door.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/pty_run.h"

namespace testpc {

// A listening socket on the loopback at a port of the system's choosing,
// and the one call it takes.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 1) != 0)
            ADD_FAILURE() << "no loopback listener";
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    int accept_within(int ms) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

inline std::optional<std::string> telnet_client() {
    for (const char* path : {"/usr/bin/telnet", "/usr/bin/telnet.netkit", "/bin/telnet"})
        if (::access(path, X_OK) == 0) return path;
    return {};
}

// The telnet client's own terminal: a caller's, showing code page 437.
inline RunOptions telnet_options() {
    RunOptions options;
    options.rows = 24;
    options.encoding = Terminal::Encoding::cp437;
    return options;
}

}  // namespace testpc
