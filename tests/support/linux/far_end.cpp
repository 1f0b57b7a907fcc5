/*
 * Makes connected stream sockets and works one end of a line through a bare descriptor: write,
 * read, shut down, close. What is written at one end is read at the other. Shutting down leaves
 * the descriptor open, so closing it stays a separate step.
 */
#include "tests/support/far_end.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace testpc {

SocketPair socket_pair() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error("socketpair failed");
    return {fds[0], fds[1]};
}

// Beyond the kernel's usual limit where the test may (as root).
void make_roomy(int socket) {
    int size = 64 * 1024 * 1024;
    // Without the privilege the forced option fails, and the plain one is then capped at the
    // system's limit.
    if (::setsockopt(socket, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

void set_send_buffer(int socket, int bytes) {
    ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

void set_nonblocking(int socket) {
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
}

std::ptrdiff_t write_far(int fd, std::string_view bytes) {
    return ::write(fd, bytes.data(), bytes.size());
}

void hang_up_far(int fd) {
    ::shutdown(fd, SHUT_RDWR);
}

void close_far(int fd) {
    ::close(fd);
}

std::string read_far(int fd, std::size_t count) {
    std::string bytes;
    char buffer[65536];
    // The count is a floor, not a cap: asked for 3 bytes with 10 waiting, one read returns all 10.
    while (bytes.size() < count) {
        pollfd p{fd, POLLIN, 0};
        // The second starts afresh for each chunk; silence, end of file or an error returns what
        // came so far.
        if (::poll(&p, 1, 1000) <= 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string read_now(int fd) {
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // A zero timeout takes only what has already arrived, and a hang-up with nothing left to
        // read ends the loop.
        if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) break;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

struct DefaultSigpipe::Saved {
    struct sigaction action {};
};

// The signal's handling is process-wide, so nested objects must end in reverse order to restore
// the first state.
DefaultSigpipe::DefaultSigpipe() : saved_(std::make_unique<Saved>()) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &action, &saved_->action);
}

DefaultSigpipe::~DefaultSigpipe() {
    sigaction(SIGPIPE, &saved_->action, nullptr);
}

}  // namespace testpc
