// The caller's side of a line in tests: a connected pair of sockets whose
// near end the door's PC takes as its line, and the far end's reads,
// writes and hang-up. On Linux the descriptors are plain file descriptors
// (a socketpair, a pty's master, a pipe all read alike); where the system
// has no socketpair the pair is a loopback TCP connection and the numbers
// are its socket handles. The system side lives in linux/far_end.cpp and
// windows/far_end.cpp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace testpc {

// A connected pair of stream sockets: the door's end and the caller's.
struct SocketPair {
    int near_end = -1;
    int far_end = -1;
};
SocketPair socket_pair();
// Room in both directions for a whole game sent byte by byte, as far as
// the system allows.
void make_roomy(int socket);
// A send buffer of about that many bytes: a line that fills up soon.
void set_send_buffer(int socket, int bytes);
// Reads and writes on it return at once.
void set_nonblocking(int socket);

// Writes as a caller types: how many bytes went (-1 on an error).
std::ptrdiff_t write_far(int fd, std::string_view bytes);
// The caller hangs up: no more bytes either way.
void hang_up_far(int fd);
void close_far(int fd);

// Reads until count bytes came or a second passed quietly.
std::string read_far(int fd, std::size_t count);
// What the far end has been given so far, without waiting.
std::string read_now(int fd);

// SIGPIPE at its default, which ends the process, while it lives: a write
// that let it through would kill the test. (A system without that signal
// has nothing to put back.)
class DefaultSigpipe {
  public:
    DefaultSigpipe();
    ~DefaultSigpipe();
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

  private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace testpc
