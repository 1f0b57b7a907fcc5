// The line devices on Linux: opening a device by name, raw mode and its
// exact restore, the carrier of a modem line, and the bytes moved by
// read(), writev() and the socket calls without ever blocking. The port
// table and the queues are shared (pc/com/line_device.cpp).
#include "pc/com/line_device.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "pc/com/line_system.h"
#include "pc/com/tty_rate.h"

namespace pc {

// One port's descriptors and their settings as found.
struct LineDevice {
    int read_fd = -1;
    int write_fd = -1;  // the same as read_fd when one descriptor does both
    LineKind kind = LineKind::none;
    // A socket is never made non-blocking: its flags are shared with the
    // BBS that handed it over and would outlive a killed door. Each call
    // on it is non-blocking instead (MSG_DONTWAIT), and sends raise no
    // SIGPIPE (MSG_NOSIGNAL).
    bool reads_socket = false;
    bool writes_socket = false;
    bool writes_pipe = false;  // written with SIGPIPE held
    bool writes_tty = false;   // purge reaches the tty's own queue
    bool modem = false;        // a serial port without CLOCAL: DCD is the carrier

    // The descriptors' settings as found.
    int read_flags = 0;
    int write_flags = 0;
    std::optional<termios> read_tty;
    std::optional<termios> write_tty;
    // The sending side's exact rate as found (0 for no tty): the usual
    // settings carry a rate outside the standard table only by reference.
    long write_rate = 0;

    bool separate_writer() const { return write_fd != read_fd; }
};

namespace {

std::string system_text(int error) {
    return std::strerror(error);
}

// The raw mode of a call: bytes as they are (no echo, no line editing, no
// CR/LF translation, no signals from the caller's keys, no flow control by
// XON/XOFF), 8 data bits, no parity, 1 stop bit, and no hang-up when the
// last descriptor closes. The rate, CLOCAL and hardware flow control stay
// as the BBS set them.
termios raw_of(const termios& found) {
    termios raw = found;
    cfmakeraw(&raw);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | HUPCL);
    raw.c_cflag |= CREAD;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

void set_tty(int fd, const std::optional<termios>& settings) {
    if (settings) tcsetattr(fd, TCSANOW, &*settings);
}

void make_taken(int fd, bool socket, int found_flags, const std::optional<termios>& found) {
    if (!socket) fcntl(fd, F_SETFL, found_flags | O_NONBLOCK);
    if (found) {
        termios raw = raw_of(*found);
        tcsetattr(fd, TCSANOW, &raw);
    }
}

// The descriptors' settings back as found: the tty first, then the status
// flags (which are shared with whoever else holds the descriptor, such as
// the BBS that gave us standard output). Async-signal-safe.
void give_back_settings(const LineDevice& p) {
    if (p.separate_writer()) {
        set_tty(p.write_fd, p.write_tty);
        if (!p.writes_socket) fcntl(p.write_fd, F_SETFL, p.write_flags);
    }
    set_tty(p.read_fd, p.read_tty);
    if (!p.reads_socket) fcntl(p.read_fd, F_SETFL, p.read_flags);
    // A rate found outside the standard table is not in the settings
    // themselves: the tty would keep the rate it has now.
    if (p.write_rate > 0 && tty_rate(p.write_fd) != p.write_rate)
        set_tty_rate(p.write_fd, p.write_rate);
}

std::optional<termios> tty_settings(int fd) {
    termios found{};
    if (!isatty(fd) || tcgetattr(fd, &found) != 0) return std::nullopt;
    return found;
}

void learn_kind(LineDevice& p) {
    struct stat about {};
    if (fstat(p.write_fd, &about) == 0) {
        p.writes_socket = S_ISSOCK(about.st_mode);
        p.writes_pipe = S_ISFIFO(about.st_mode);
    }
    p.writes_tty = p.write_tty.has_value();
    if (p.read_tty) {
        int modem_lines = 0;
        bool has_modem_lines = ioctl(p.read_fd, TIOCMGET, &modem_lines) == 0;
        p.kind = has_modem_lines ? LineKind::serial : LineKind::terminal;
        p.modem = has_modem_lines && (p.read_tty->c_cflag & CLOCAL) == 0;
    } else if (fstat(p.read_fd, &about) != 0) {
        p.kind = LineKind::other;
    } else {
        p.kind = S_ISSOCK(about.st_mode)   ? LineKind::socket
                 : S_ISFIFO(about.st_mode) ? LineKind::pipe
                                           : LineKind::other;
    }
    p.reads_socket = p.kind == LineKind::socket;
}

// A TCP caller gets each send at once, without waiting for the
// acknowledgement of the one before: the door sends what it has at a wait,
// in one piece, so there is nothing to gather. Set once, on the socket the
// door writes to; the option stays with the socket when it goes back to
// the BBS, where it changes nothing a BBS relies on.
void send_without_delay(const LineDevice& p) {
    int protocol = 0;
    socklen_t size = sizeof protocol;
    if (!p.writes_socket ||
        getsockopt(p.write_fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 ||
        protocol != IPPROTO_TCP)
        return;
    const int on = 1;
    setsockopt(p.write_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A write to a pipe whose reader is gone raises SIGPIPE, which would end
// the process: it is held back around the write and taken if it came.
ssize_t writev_holding_sigpipe(int fd, const iovec* parts, int count) {
    sigset_t pipe_only, old_mask, pending;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigpending(&pending);
    bool already_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &old_mask);
    ssize_t n = writev(fd, parts, count);
    int error = errno;
    if (n < 0 && error == EPIPE && !already_pending) {
        timespec no_wait{};
        sigtimedwait(&pipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    errno = error;
    return n;
}

ssize_t write_parts(const LineDevice& p, iovec* parts, int count) {
    if (p.writes_socket) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        return sendmsg(p.write_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (p.writes_pipe) return writev_holding_sigpipe(p.write_fd, parts, count);
    return writev(p.write_fd, parts, count);
}

}  // namespace

long write_device(LineDevice& device, const std::uint8_t* first, std::size_t first_count,
                  const std::uint8_t* second, std::size_t second_count) {
    iovec parts[2] = {{const_cast<std::uint8_t*>(first), first_count},
                      {const_cast<std::uint8_t*>(second), second_count}};
    for (;;) {
        const ssize_t n = write_parts(device, parts, second_count > 0 ? 2 : 1);
        if (n > 0) return static_cast<long>(n);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        // A line that fails otherwise than by being full cannot carry a
        // byte any more (EPIPE, ECONNRESET, EIO of a hung-up tty).
        return -1;
    }
}

long read_device(LineDevice& device, std::uint8_t* into, std::size_t room) {
    ssize_t n;
    do {
        n = device.reads_socket ? recv(device.read_fd, into, room, MSG_DONTWAIT)
                                : read(device.read_fd, into, room);
    } while (n < 0 && errno == EINTR);
    if (n > 0) return static_cast<long>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    return -1;
}

DeviceLook look_at_device(LineDevice& device) {
    pollfd fds[2] = {{device.read_fd, POLLIN | POLLRDHUP, 0}, {device.write_fd, 0, 0}};
    nfds_t count = device.separate_writer() ? 2 : 1;
    DeviceLook now;
    if (poll(fds, count, 0) > 0) {
        now.readable = (fds[0].revents & POLLIN) != 0;
        for (nfds_t i = 0; i < count; ++i)
            if ((fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) now.gone = true;
    }
    return now;
}

std::optional<bool> device_carrier_detect(const LineDevice& device) {
    if (!device.modem) return std::nullopt;
    int modem_lines = 0;
    return ioctl(device.read_fd, TIOCMGET, &modem_lines) == 0 && (modem_lines & TIOCM_CD) != 0;
}

void purge_device(LineDevice& device) {
    if (device.writes_tty) tcflush(device.write_fd, TCOFLUSH);
}

std::size_t device_queued(const LineDevice& device) {
    int queued = 0;
    if (device.kind != LineKind::serial || ioctl(device.write_fd, TIOCOUTQ, &queued) != 0 ||
        queued < 0)
        queued = 0;
    return static_cast<std::size_t>(queued);
}

int device_read_waitable(const LineDevice& device) {
    return device.read_fd;
}

int device_write_waitable(const LineDevice& device) {
    return device.write_fd;
}

void take_device(LineDevice& device) {
    if (device.separate_writer())
        make_taken(device.write_fd, device.writes_socket, device.write_flags, device.write_tty);
    make_taken(device.read_fd, device.reads_socket, device.read_flags, device.read_tty);
}

void give_back_device(const LineDevice& device) {
    give_back_settings(device);
}

LineDevicePtr adopt_device(int read_fd, int write_fd, LineKind& kind) {
    LineDevicePtr device(new LineDevice);
    LineDevice& p = *device;
    p.read_fd = read_fd;
    p.write_fd = write_fd;
    fcntl(p.read_fd, F_SETFD, fcntl(p.read_fd, F_GETFD) | FD_CLOEXEC);
    p.read_flags = fcntl(p.read_fd, F_GETFL);
    p.read_tty = tty_settings(p.read_fd);
    if (p.separate_writer()) {
        fcntl(p.write_fd, F_SETFD, fcntl(p.write_fd, F_GETFD) | FD_CLOEXEC);
        p.write_flags = fcntl(p.write_fd, F_GETFL);
        p.write_tty = tty_settings(p.write_fd);
    } else {
        p.write_flags = p.read_flags;
        p.write_tty = p.read_tty;
    }
    p.write_rate = p.write_tty ? tty_rate(p.write_fd) : 0;
    learn_kind(p);
    send_without_delay(p);
    kind = p.kind;
    return device;
}

void LineDeviceCloser::operator()(LineDevice* device) const {
    if (device->separate_writer()) ::close(device->write_fd);
    ::close(device->read_fd);
    delete device;
}

void close_descriptors(int read_fd, int write_fd) {
    if (read_fd >= 0) ::close(read_fd);
    if (write_fd >= 0) ::close(write_fd);
}

std::string LineDevices::default_device(int port) {
    return "/dev/ttyS" + std::to_string(port);
}

namespace {

// /dev/tty, which stands for the process's controlling terminal whatever
// that is.
bool is_controlling_terminal_alias(const struct stat& line) {
    return S_ISCHR(line.st_mode) && line.st_rdev == makedev(5, 0);
}

// Whether a line's file is what the console would take as the sysop's
// terminal: the terminal of standard input or output (the same tty device,
// whatever the path, /dev/tty when that terminal is the controlling one),
// or the very file standard input or output is.
bool is_console_terminal(const struct stat& line) {
    for (int standard : {STDIN_FILENO, STDOUT_FILENO}) {
        struct stat s {};
        if (fstat(standard, &s) != 0) continue;
        if (S_ISCHR(line.st_mode) && S_ISCHR(s.st_mode) && line.st_rdev == s.st_rdev) return true;
        if (is_controlling_terminal_alias(line) && tcgetsid(standard) != -1) return true;
        if (line.st_dev == s.st_dev && line.st_ino == s.st_ino) return true;
    }
    return false;
}

bool is_console_terminal(int fd) {
    struct stat line {};
    return fstat(fd, &line) == 0 && is_console_terminal(line);
}

// Whether a descriptor can carry a call: a tty, a socket or a pipe. A
// regular file or a device such as /dev/null has no caller at its far end.
bool is_line(int fd) {
    struct stat about {};
    if (isatty(fd)) return true;
    return fstat(fd, &about) == 0 && (S_ISSOCK(about.st_mode) || S_ISFIFO(about.st_mode));
}

DeviceFound failed(int error) {
    return refused(system_text(error));
}

DeviceFound found_line(int read_fd, int write_fd) {
    DeviceFound found;
    found.read_fd = read_fd;
    found.write_fd = write_fd;
    found.console_terminal = is_console_terminal(read_fd);
    return found;
}

}  // namespace

bool inherited_is_console_terminal(int number) {
    return number <= STDERR_FILENO || is_console_terminal(number);
}

bool named_is_console_terminal(const std::string& name) {
    struct stat line {};
    return stat(name.c_str(), &line) == 0 && is_console_terminal(line);
}

std::string invalid_port_reason() {
    return system_text(EINVAL);
}

DeviceFound open_standard_device() {
    // Descriptors of the PC's own: 0 and 1 stay as they are for the
    // process, and closing the line later leaves them open.
    const int read_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (read_fd < 0) return failed(errno);
    const int write_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (write_fd < 0) {
        int error = errno;
        ::close(read_fd);
        return failed(error);
    }
    return found_line(read_fd, write_fd);
}

DeviceFound open_inherited_device(int fd) {
    if (fd < 0 || fcntl(fd, F_GETFD) < 0) return failed(EBADF);
    if (!is_line(fd)) return not_a_line();
    if (fd > STDERR_FILENO) return found_line(fd, -1);
    // Standard descriptors stay the process's; the line gets a copy.
    const int read_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (read_fd < 0) return failed(errno);
    return found_line(read_fd, -1);
}

DeviceFound open_named_device(const std::string& path) {
    // Non-blocking, so that opening a serial port does not wait for the
    // modem's carrier; never the process's controlling terminal.
    const int read_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (read_fd < 0) return failed(errno);
    if (!is_line(read_fd)) {
        ::close(read_fd);
        return not_a_line();
    }
    return found_line(read_fd, -1);
}

bool LineDevices::set_rate(int port, long bits_per_second) {
    if (!usable(port)) return false;
    const LineDevice& p = *ports_[port].device;
    return p.write_tty && set_tty_rate(p.write_fd, bits_per_second);
}

// ---------------------------------------------------------------------------
// A claimed serial port's settings and lines

long LineClaim::rate() const {
    return port_->device->write_tty ? tty_rate(port_->device->write_fd) : 0;
}

bool LineClaim::set_rate(long bits_per_second) {
    return port_->device->write_tty && set_tty_rate(port_->device->write_fd, bits_per_second);
}

std::optional<LineFormat> LineClaim::format() const {
    termios now{};
    if (!port_->device->write_tty || tcgetattr(port_->device->write_fd, &now) != 0)
        return std::nullopt;
    LineFormat f;
    switch (now.c_cflag & CSIZE) {
        case CS5:
            f.data_bits = 5;
            break;
        case CS6:
            f.data_bits = 6;
            break;
        case CS7:
            f.data_bits = 7;
            break;
        default:
            f.data_bits = 8;
            break;
    }
    f.two_stop_bits = (now.c_cflag & CSTOPB) != 0;
    if (now.c_cflag & PARENB) {
        const bool odd = (now.c_cflag & PARODD) != 0;
        if (now.c_cflag & CMSPAR) {
            f.parity = odd ? Parity::mark : Parity::space;
        } else {
            f.parity = odd ? Parity::odd : Parity::even;
        }
    }
    return f;
}

bool LineClaim::set_format(const LineFormat& format) {
    termios now{};
    if (!port_->device->write_tty || tcgetattr(port_->device->write_fd, &now) != 0) return false;
    constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    now.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    now.c_cflag |= sizes[std::clamp(format.data_bits, 5, 8) - 5];
    if (format.two_stop_bits) now.c_cflag |= CSTOPB;
    switch (format.parity) {
        case Parity::none:
            break;
        case Parity::odd:
            now.c_cflag |= PARENB | PARODD;
            break;
        case Parity::even:
            now.c_cflag |= PARENB;
            break;
        case Parity::mark:
            now.c_cflag |= PARENB | CMSPAR | PARODD;
            break;
        case Parity::space:
            now.c_cflag |= PARENB | CMSPAR;
            break;
    }
    return tcsetattr(port_->device->write_fd, TCSANOW, &now) == 0;
}

bool LineClaim::set_break(bool on) {
    if (!port_->device->write_tty) return false;
    return ioctl(port_->device->write_fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

int LineClaim::modem_lines() const {
    int lines = 0;
    if (port_->device->kind != LineKind::serial ||
        ioctl(port_->device->read_fd, TIOCMGET, &lines) != 0)
        return -1;
    unsigned bits = 0;
    if (lines & TIOCM_DTR) bits |= modem_dtr;
    if (lines & TIOCM_RTS) bits |= modem_rts;
    if (lines & TIOCM_CTS) bits |= modem_cts;
    if (lines & TIOCM_DSR) bits |= modem_dsr;
    if (lines & TIOCM_RI) bits |= modem_ring;
    if (lines & TIOCM_CD) bits |= modem_carrier;
    return static_cast<int>(bits);
}

bool LineClaim::set_modem_lines(bool dtr, bool rts) {
    if (port_->device->kind != LineKind::serial) return false;
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int drop = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    bool ok = raise == 0 || ioctl(port_->device->read_fd, TIOCMBIS, &raise) == 0;
    return (drop == 0 || ioctl(port_->device->read_fd, TIOCMBIC, &drop) == 0) && ok;
}

}  // namespace pc
