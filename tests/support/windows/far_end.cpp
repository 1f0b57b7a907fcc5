#include "tests/support/far_end.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdexcept>

namespace testpc {

namespace {

SOCKET socket_of(int fd) {
    return static_cast<SOCKET>(static_cast<unsigned>(fd));
}

int int_of(SOCKET socket) {
    return static_cast<int>(socket);
}

// Winsock is started once for the whole test program (the PC starts it
// too; the starts are counted, and the last end is the process's).
void start_winsock() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("Winsock did not start");
}

SOCKET tcp_socket() {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("no socket");
    return s;
}

// Every byte leaves at once, as on a pair of local sockets: no waiting
// for a few more to fill a segment.
void no_delay(SOCKET s) {
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// Whether the socket can be read within the time (ms).
bool readable(SOCKET s, int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval limit{ms / 1000, ms % 1000 * 1000};
    return ::select(0, &set, nullptr, nullptr, &limit) > 0;
}

// Reads what can be read within the time (ms) of each read, up to count.
std::string read_for(int fd, std::size_t count, int ms) {
    const SOCKET s = socket_of(fd);
    std::string bytes;
    char buffer[65536];
    while (bytes.size() < count && readable(s, ms)) {
        const int n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace

// Listens on 127.0.0.1 at a port of the system's choosing, connects and
// accepts, and keeps the two ends.
SocketPair socket_pair() {
    start_winsock();
    const SOCKET listener = tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    auto* at = reinterpret_cast<sockaddr*>(&address);
    const bool listening = ::bind(listener, at, sizeof address) == 0 &&
                           ::listen(listener, 1) == 0 && ::getsockname(listener, at, &length) == 0;
    const SOCKET caller = tcp_socket();
    const bool connected = listening && ::connect(caller, at, sizeof address) == 0;
    const SOCKET door = connected ? ::accept(listener, nullptr, nullptr) : INVALID_SOCKET;
    ::closesocket(listener);
    if (door == INVALID_SOCKET) {
        ::closesocket(caller);
        throw std::runtime_error("no loopback connection");
    }
    no_delay(door);
    no_delay(caller);
    return {int_of(door), int_of(caller)};
}

void make_roomy(int socket) {
    int size = 64 * 1024 * 1024;
    const auto* value = reinterpret_cast<const char*>(&size);
    ::setsockopt(socket_of(socket), SOL_SOCKET, SO_SNDBUF, value, sizeof size);
    ::setsockopt(socket_of(socket), SOL_SOCKET, SO_RCVBUF, value, sizeof size);
}

void set_send_buffer(int socket, int bytes) {
    ::setsockopt(socket_of(socket), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                 sizeof bytes);
}

void set_nonblocking(int socket) {
    u_long on = 1;
    ::ioctlsocket(socket_of(socket), FIONBIO, &on);
}

std::ptrdiff_t write_far(int fd, std::string_view bytes) {
    const int n = ::send(socket_of(fd), bytes.data(), static_cast<int>(bytes.size()), 0);
    return n == SOCKET_ERROR ? -1 : n;
}

void hang_up_far(int fd) {
    ::shutdown(socket_of(fd), SD_BOTH);
}

void close_far(int fd) {
    ::closesocket(socket_of(fd));
}

std::string read_far(int fd, std::size_t count) {
    return read_for(fd, count, 1000);
}

std::string read_now(int fd) {
    return read_for(fd, static_cast<std::size_t>(-1), 0);
}

// Windows has no SIGPIPE: a write to a closed socket fails with an error.
struct DefaultSigpipe::Saved {};

DefaultSigpipe::DefaultSigpipe() = default;
DefaultSigpipe::~DefaultSigpipe() = default;

}  // namespace testpc
