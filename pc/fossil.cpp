// Interrupt 14h over the line devices, without threads. Each port's line is
// one descriptor (or a reading and a writing one) that the driver works on
// directly at each call.
//
// Sending: a byte goes to the kernel at once when the line takes it. What
// the line does not take yet waits in the port's transmit buffer, as in a
// FOSSIL, and moves on at the next call of any function for that port.
// Handing bytes over in bulk also matters for sockets: the kernel keeps
// every separate write in a buffer of its own, so a socket filled one byte
// at a time holds only a few hundred bytes.
//
// Receiving: knowing whether a byte is waiting takes a read(), since a
// readable descriptor may only be telling that the far end has gone. So the
// status call reads what is there into a small lookahead, and the receive
// call takes from it.
#include "pc/fossil.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <vector>

#include "pc/wait.h"

namespace pc {

namespace {

constexpr int port_count = 256;

constexpr std::uint16_t fossil_signature = 0x1954;
// The initialise call's BX: BH the revision of the calling conventions, BL
// the highest function number this driver answers (09h).
constexpr std::uint16_t fossil_info = 0x0509;

// Status bits: AH holds the line status, AL the modem status.
constexpr std::uint8_t data_ready = 0x01;
constexpr std::uint8_t room_to_send = 0x20;  // the transmit buffer has room
constexpr std::uint8_t all_sent = 0x40;      // the transmit buffer is empty
constexpr std::uint8_t timed_out = 0x80;
constexpr std::uint8_t carrier_detect = 0x80;
constexpr std::uint8_t modem_always = 0x08;

// How long one wait for room or for a byte blocks before it looks again at
// the line and at pending signals.
constexpr int wait_slice_ms = 100;

struct Line {
    int read_fd = -1;
    int write_fd = -1;  // the same as read_fd when one descriptor does both
    int read_flags = 0;
    int write_flags = 0;  // the descriptors' status flags as found
    std::optional<termios> read_termios;
    std::optional<termios> write_termios;  // a tty's settings as found
    bool socket = false;                   // the writing side is a socket: sent with MSG_NOSIGNAL
    bool pipe = false;                     // the writing side is a pipe: written with SIGPIPE held
    bool tty = false;                      // the writing side is a tty: drain and purge reach it
    bool modem = false;                    // the reading side has modem lines: DCD is the carrier
    bool hung_up = false;
    std::array<std::uint8_t, 256> ahead{};
    std::size_t ahead_begin = 0;
    std::size_t ahead_end = 0;
    std::vector<std::uint8_t> out;  // the transmit buffer, from out_begin on
    std::size_t out_begin = 0;

    bool connected() const { return read_fd >= 0; }
    bool separate_writer() const { return write_fd != read_fd; }
    bool has_ahead() const { return ahead_begin < ahead_end; }
    std::size_t unsent() const { return out.size() - out_begin; }
};

// The FOSSIL's single record: whether it is loaded, and the ports' lines.
struct Fossil {
    bool resident = true;
    bool restore_at_exit = false;
    std::array<Line, port_count> lines;
};

Fossil fossil;

Line* line_of(int port) {
    if (port < 0 || port >= port_count) return nullptr;
    Line& line = fossil.lines[static_cast<std::size_t>(port)];
    return line.connected() ? &line : nullptr;
}

void drop_unsent(Line& line) {
    line.out.clear();
    line.out_begin = 0;
}

// The far end is gone: the carrier drops, what was still to be sent is
// dropped, and the descriptor, which would now be readable for ever, no
// longer ends the PC's waits.
void mark_hung_up(Line& line) {
    if (line.hung_up) return;
    line.hung_up = true;
    drop_unsent(line);
    unwatch_descriptor(line.read_fd);
}

// ---------------------------------------------------------------------------
// Connecting and disconnecting

// A tty line carries bytes as they are: no echo, no line editing, no
// translation of CR or LF, no signals from the caller's keys.
std::optional<termios> make_raw(int fd) {
    termios found{};
    if (!isatty(fd) || tcgetattr(fd, &found) != 0) return std::nullopt;
    termios raw = found;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    return found;
}

int prepare_descriptor(int fd, std::optional<termios>& saved_termios) {
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    saved_termios = make_raw(fd);
    return flags;
}

// Puts a descriptor back as it was found (its status flags are shared with
// whoever else holds it, such as the shell that gave us standard output).
void restore_descriptor(int fd, int flags, const std::optional<termios>& saved_termios) {
    if (saved_termios) tcsetattr(fd, TCSANOW, &*saved_termios);
    fcntl(fd, F_SETFL, flags);
}

void learn_kind(Line& line) {
    struct stat about {};
    if (fstat(line.write_fd, &about) == 0) {
        line.socket = S_ISSOCK(about.st_mode);
        line.pipe = S_ISFIFO(about.st_mode);
    }
    line.tty = isatty(line.write_fd) != 0;
    int modem_lines = 0;
    line.modem = isatty(line.read_fd) != 0 && ioctl(line.read_fd, TIOCMGET, &modem_lines) == 0;
}

void close_line(Line& line) {
    unwatch_descriptor(line.read_fd);
    if (line.separate_writer()) {
        restore_descriptor(line.write_fd, line.write_flags, line.write_termios);
        close(line.write_fd);
    }
    restore_descriptor(line.read_fd, line.read_flags, line.read_termios);
    close(line.read_fd);
    line = Line{};
}

// A program that ends without disconnecting still hands its descriptors
// back as it found them (a tty line is not left raw for the shell).
void restore_lines_at_exit() {
    for (Line& line : fossil.lines)
        if (line.connected()) close_line(line);
}

// ---------------------------------------------------------------------------
// Sending

// A write to a pipe whose reader is gone raises SIGPIPE, which would end
// the process: it is held back around the write and taken if it came.
ssize_t write_holding_sigpipe(int fd, const std::uint8_t* bytes, std::size_t count) {
    sigset_t pipe_only, old_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    ssize_t n = write(fd, bytes, count);
    int error = errno;
    if (n < 0 && error == EPIPE && !already_pending) {
        timespec no_wait{};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = error;
    return n;
}

ssize_t write_some(const Line& line, const std::uint8_t* bytes, std::size_t count) {
    if (line.socket) return send(line.write_fd, bytes, count, MSG_NOSIGNAL);
    if (line.pipe) return write_holding_sigpipe(line.write_fd, bytes, count);
    return write(line.write_fd, bytes, count);
}

// Hands the transmit buffer to the line as far as it takes it, without
// waiting. A line that fails otherwise than by being full cannot carry a
// byte any more: the same as a hang-up for whoever watches the carrier.
void push_out(Line& line) {
    while (line.unsent() > 0 && !line.hung_up) {
        ssize_t n = write_some(line, line.out.data() + line.out_begin, line.unsent());
        if (n > 0) {
            line.out_begin += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            mark_hung_up(line);
        }
    }
    if (line.unsent() == 0) {
        drop_unsent(line);
    } else if (line.out_begin >= transmit_buffer_size) {
        line.out.erase(line.out.begin(),
                       line.out.begin() + static_cast<std::ptrdiff_t>(line.out_begin));
        line.out_begin = 0;
    }
}

// Blocks until no more than at_most bytes wait in the transmit buffer.
// False when that will not come: the far end is gone, or a terminating
// signal wants the main flow back.
bool wait_for_line_to_take(Line& line, std::size_t at_most) {
    for (;;) {
        push_out(line);
        if (line.unsent() <= at_most) return !line.hung_up;
        if (line.hung_up || signal_pending()) return false;
        pollfd fd{line.write_fd, POLLOUT, 0};
        if (poll(&fd, 1, wait_slice_ms) > 0 && (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            mark_hung_up(line);
    }
}

// Queues one byte, waiting for room, and hands on what the line takes. A
// line whose far end has gone drops it.
bool transmit(Line& line, std::uint8_t byte) {
    if (line.unsent() >= transmit_buffer_size &&
        !wait_for_line_to_take(line, transmit_buffer_size - 1))
        return false;
    if (line.hung_up) return false;
    line.out.push_back(byte);
    push_out(line);
    return true;
}

void drain_output(Line* line) {
    if (line == nullptr || !wait_for_line_to_take(*line, 0)) return;
    if (line->tty) tcdrain(line->write_fd);
}

void purge_output(Line* line) {
    if (line == nullptr) return;
    drop_unsent(*line);
    if (line->tty && !line->hung_up) tcflush(line->write_fd, TCOFLUSH);
}

// ---------------------------------------------------------------------------
// Receiving and the status

// Reads what is there into the empty lookahead, without waiting.
void fill_ahead(Line& line) {
    if (line.has_ahead()) return;
    ssize_t n;
    do {
        n = read(line.read_fd, line.ahead.data(), line.ahead.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        line.ahead_begin = 0;
        line.ahead_end = static_cast<std::size_t>(n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        mark_hung_up(line);
    }
}

// A hang-up shows on the descriptors before all data has been read: a
// closed socket peer, a closed pty master, a pipe without its reader.
void look_for_hang_up(Line& line) {
    if (line.hung_up) return;
    pollfd fds[2] = {{line.read_fd, POLLRDHUP, 0}, {line.write_fd, 0, 0}};
    nfds_t count = line.separate_writer() ? 2 : 1;
    if (poll(fds, count, 0) <= 0) return;
    for (nfds_t i = 0; i < count; ++i)
        if ((fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) mark_hung_up(line);
}

bool carrier(Line& line) {
    look_for_hang_up(line);
    if (line.hung_up) return false;
    if (!line.modem) return true;
    int modem_lines = 0;
    if (ioctl(line.read_fd, TIOCMGET, &modem_lines) != 0) return false;
    return (modem_lines & TIOCM_CD) != 0;
}

// Waits for a byte: AL the byte and AH 0, or AL 0 and AH timed out when
// the carrier is gone (or a terminating signal wants the main flow back).
std::uint16_t receive(Line* line) {
    constexpr std::uint16_t nothing = timed_out << 8;
    if (line == nullptr) return nothing;
    for (;;) {
        fill_ahead(*line);
        if (line->has_ahead()) return line->ahead[line->ahead_begin++];
        if (!carrier(*line) || signal_pending()) return nothing;
        pollfd fd{line->read_fd, POLLIN, 0};
        poll(&fd, 1, wait_slice_ms);
        push_out(*line);
    }
}

// The status as last known, without looking at the line again: the
// transmit call answers it for every byte, and the status call looks.
std::uint16_t known_status(const Line* line) {
    std::uint8_t ah = room_to_send | all_sent;
    std::uint8_t al = modem_always;
    if (line != nullptr) {
        if (line->has_ahead()) ah |= data_ready;
        if (line->unsent() >= transmit_buffer_size) ah &= ~room_to_send;
        if (line->unsent() > 0) ah &= ~all_sent;
        if (!line->hung_up) al |= carrier_detect;
    }
    return static_cast<std::uint16_t>(ah << 8 | al);
}

// The status after a look at the line: what has arrived, and whether the
// carrier is still there.
std::uint16_t status_of(Line* line) {
    bool present = false;
    if (line != nullptr) {
        fill_ahead(*line);
        present = carrier(*line);
    }
    std::uint16_t status = known_status(line);
    return present ? status : static_cast<std::uint16_t>(status & ~carrier_detect);
}

std::uint16_t send_byte(Line* line, std::uint8_t byte) {
    bool sent = line != nullptr && transmit(*line, byte);
    std::uint16_t status = known_status(line);
    return sent ? status : static_cast<std::uint16_t>(status | timed_out << 8);
}

// The FOSSIL's own calls; without it loaded they are not answered.
void fossil_call(Registers& regs, Line* line) {
    if (!fossil.resident) return;
    switch (regs.ah()) {
        case 0x04:
            if (line == nullptr) return;
            regs.ax = fossil_signature;
            regs.bx = fossil_info;
            return;
        case 0x08:
            drain_output(line);
            return;
        case 0x09:
            purge_output(line);
            return;
        default:  // 05h de-initialise: nothing to undo; others unanswered
            return;
    }
}

}  // namespace

void int14(Registers& regs) {
    Line* line = line_of(regs.dx);
    // Whatever call comes, what the line can take now moves on first.
    if (line != nullptr) push_out(*line);
    switch (regs.ah()) {
        case 0x01:
            regs.ax = send_byte(line, regs.al());
            return;
        case 0x02:
            regs.ax = receive(line);
            return;
        case 0x03:
            regs.ax = status_of(line);
            return;
        default:
            fossil_call(regs, line);
            return;
    }
}

void connect_line(int port, int fd, int write_fd) {
    if (write_fd == fd) write_fd = -1;
    if (port < 0 || port >= port_count || fd < 0) {
        if (fd >= 0) close(fd);
        if (write_fd >= 0) close(write_fd);
        return;
    }
    disconnect_line(port);
    if (!fossil.restore_at_exit) {
        std::atexit(restore_lines_at_exit);
        fossil.restore_at_exit = true;
    }
    Line& line = fossil.lines[static_cast<std::size_t>(port)];
    line.read_fd = fd;
    line.write_fd = write_fd >= 0 ? write_fd : fd;
    line.read_flags = prepare_descriptor(fd, line.read_termios);
    if (line.separate_writer()) line.write_flags = prepare_descriptor(write_fd, line.write_termios);
    learn_kind(line);
    watch_descriptor(fd);
}

void disconnect_line(int port) {
    if (Line* line = line_of(port)) close_line(*line);
}

bool line_connected(int port) {
    return line_of(port) != nullptr;
}

void push_line_output() {
    for (Line& line : fossil.lines)
        if (line.connected()) push_out(line);
}

void set_fossil_resident(bool resident) {
    fossil.resident = resident;
}

bool fossil_resident() {
    return fossil.resident;
}

void reset_lines() {
    for (Line& line : fossil.lines)
        if (line.connected()) close_line(line);
    fossil.resident = true;
}

}  // namespace pc
