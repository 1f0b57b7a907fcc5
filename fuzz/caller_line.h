// What the targets on a caller's line share: a COM port of the PC connected
// to a socketpair that stays up for the whole run, the far end's bytes in
// and out, and a caller who has plenty of time on a line that is up.
#pragma once

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/input.h"
#include "door/state.h"
#include "door/status.h"
#include "fuzz/fail.h"
#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/com/line_device.h"
#include "serial/line.h"

namespace fuzzing {

// Socket buffers that take a whole input at once, so that a write of the
// far end never waits for the door to read.
inline void make_roomy(int fd) {
    int size = 16 * 1024 * 1024;
    if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

// A line device for a port (0-based): the near end goes to the PC, the far
// end (non-blocking) is returned; near_end, when given, gets the other.
inline int connect_far_end(std::uint16_t port, int* near_end = nullptr) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) std::abort();
    make_roomy(fds[0]);
    make_roomy(fds[1]);
    pc::connect_line(port, fds[0]);
    if (near_end != nullptr) *near_end = fds[0];
    return fds[1];
}

// The bytes typed at the far end, all of them at once.
inline void far_end_types(int far_end, std::string_view bytes) {
    if (!bytes.empty() &&
        write(far_end, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        std::abort();
}

// Everything the door sent to the far end so far.
inline std::string far_end_receives(int far_end) {
    pc::push_line_output();
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(far_end, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// The door would wait for more than has come: the input is used up.
struct InputUsedUp {};

// Nothing the far end typed waits on the line, neither in the socket nor
// in the PC's line device: a wait now would wait for the next input.
inline bool line_is_quiet(std::uint16_t port, int near_end) {
    int unread = 0;
    ioctl(near_end, FIONREAD, &unread);
    return unread == 0 && !pc::line_devices.input_waiting(port);
}

// A caller on the port through the FOSSIL, in the door's single records
// as start-up leaves them: the time is plenty, the carrier is there.
inline void set_up_caller(std::uint16_t port) {
    door::reset_state();
    door::state.local_mode = false;
    door::state.user_first = "Fuzz";
    door::state.user_last = "Caller";
    door::state.time_allowed = 1000;
    door::record_start_time();
    door::state.line_port = port;
    door::state.line_up = true;
    door::set_status_service(nullptr);
    serial::line_state = {serial::LineDriver::fossil, port};
}

}  // namespace fuzzing
