// The line devices: the port table, connecting a port by device name, raw mode and
// its exact restore, carrier and hang-up, the output queue handed on in
// blocks, drain, purge and the line rate.
//
// Knowing whether a byte is waiting takes a read(), since a readable
// descriptor may only be telling that the far end has gone; so a look reads
// what is there into the port's input buffer, and the program takes it from
// there.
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
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "pc/com/telnet.h"
#include "pc/com/tty_rate.h"
#include "pc/com/utf8_line.h"
#include "pc/console.h"
#include "pc/look_gate.h"
#include "pc/wait.h"

namespace pc {

LineDevices line_devices;

// One port's cable and what is in transit on it.
struct LineDevices::Port {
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
    bool taken = false;
    bool hung_up = false;
    bool dcd = true;  // the carrier detect at the last look
    // When a status call looks at the line again (pc/look_gate.h).
    LookGate look_gate;
    // The device of the PC that holds the port's claim, if one does.
    LineUser* user = nullptr;

    // The descriptors' settings as found.
    int read_flags = 0;
    int write_flags = 0;
    std::optional<termios> read_tty;
    std::optional<termios> write_tty;
    // The sending side's exact rate as found (0 for no tty): the usual
    // settings carry a rate outside the standard table only by reference.
    long write_rate = 0;

    // Output: a ring of line_output_capacity bytes.
    std::unique_ptr<std::uint8_t[]> out;
    std::size_t out_head = 0;
    std::size_t out_count = 0;
    std::size_t since_hand_on = 0;

    // Input gathered by a look.
    std::array<std::uint8_t, 1024> in{};
    std::size_t in_begin = 0;
    std::size_t in_end = 0;

    // What the caller's side speaks over the bytes, when not plain bytes.
    std::optional<Telnet> telnet;
    std::optional<Utf8Line> utf8;

    bool connected() const { return read_fd >= 0; }
    bool separate_writer() const { return write_fd != read_fd; }
    bool live() const { return connected() && taken && !hung_up; }
};

namespace {

using Port = LineDevices::Port;

// The most bytes one byte of output takes on the wire (a character of code
// page 437 in UTF-8; telnet doubles 0xFF into two).
constexpr std::size_t longest_wire_byte = 3;

bool valid(int port) {
    return port >= 0 && port < line_port_count;
}

std::string system_text(int error) {
    return std::strerror(error);
}

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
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
void give_back_settings(const Port& p) {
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

void learn_kind(Port& p) {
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
void send_without_delay(const Port& p) {
    int protocol = 0;
    socklen_t size = sizeof protocol;
    if (!p.writes_socket ||
        getsockopt(p.write_fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) != 0 ||
        protocol != IPPROTO_TCP)
        return;
    const int on = 1;
    setsockopt(p.write_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The far end is gone: the carrier drops and what was still to be sent is
// dropped; what already arrived can still be taken.
void mark_hung_up(Port& p) {
    p.hung_up = true;
    p.out_head = p.out_count = 0;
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

ssize_t write_parts(const Port& p, iovec* parts, int count) {
    if (p.writes_socket) {
        msghdr message{};
        message.msg_iov = parts;
        message.msg_iovlen = static_cast<std::size_t>(count);
        return sendmsg(p.write_fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (p.writes_pipe) return writev_holding_sigpipe(p.write_fd, parts, count);
    return writev(p.write_fd, parts, count);
}

void hand_on_port(Port& p) {
    p.since_hand_on = 0;
    if (!p.live()) return;
    while (p.out_count > 0) {
        std::size_t first = std::min(p.out_count, line_output_capacity - p.out_head);
        iovec parts[2] = {{p.out.get() + p.out_head, first}, {p.out.get(), p.out_count - first}};
        ssize_t n = write_parts(p, parts, p.out_count > first ? 2 : 1);
        if (n > 0) {
            p.out_head = (p.out_head + static_cast<std::size_t>(n)) % line_output_capacity;
            p.out_count -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // A line that fails otherwise than by being full cannot carry a
            // byte any more (EPIPE, ECONNRESET, EIO of a hung-up tty).
            mark_hung_up(p);
        }
    }
    if (p.out_count == 0) p.out_head = 0;
}

void queue_byte(Port& p, std::uint8_t byte) {
    p.out[(p.out_head + p.out_count) % line_output_capacity] = byte;
    ++p.out_count;
    ++p.since_hand_on;
}

// Bytes as they are into the output ring, as far as it has room; the
// count copied.
std::size_t copy_into_ring(Port& p, const std::uint8_t* bytes, std::size_t count) {
    std::size_t taken = 0;
    while (taken < count && p.out_count < line_output_capacity) {
        const std::size_t end = (p.out_head + p.out_count) % line_output_capacity;
        const std::size_t part = std::min(
            {count - taken, line_output_capacity - p.out_count, line_output_capacity - end});
        std::memcpy(p.out.get() + end, bytes + taken, part);
        p.out_count += part;
        p.since_hand_on += part;
        taken += part;
    }
    return taken;
}

void queue_bytes(Port& p, const std::string& bytes) {
    for (const char byte : bytes) {
        if (p.out_count == line_output_capacity) return;
        queue_byte(p, static_cast<std::uint8_t>(byte));
    }
}

// The bytes that carry one byte of output to the caller.
void encode_output(Port& p, std::uint8_t byte, std::string& wire) {
    if (p.utf8) {
        p.utf8->encode(byte, wire);
    } else if (p.telnet) {
        Telnet::encode(byte, wire);
    } else {
        wire += static_cast<char>(byte);
    }
}

// The caller's bytes out of what arrived at `from` onwards, put back in
// place (they are never more): telnet talk answered and removed, UTF-8
// characters made code page 437, and the Backspace key of today's
// terminals (DEL) taken as the backspace it means.
void decode_input(Port& p, std::size_t from) {
    if (!p.telnet && !p.utf8) return;
    std::string keys, replies, chars;
    for (std::size_t i = from; i < p.in_end; ++i) {
        if (p.telnet) {
            p.telnet->decode(p.in[i], keys, replies);
        } else {
            keys += static_cast<char>(p.in[i]);
        }
    }
    if (p.utf8) {
        for (const char byte : keys) p.utf8->decode(static_cast<std::uint8_t>(byte), chars);
        keys.swap(chars);
    }
    for (char& key : keys)
        if (key == 127) key = 8;
    std::copy(keys.begin(), keys.end(), p.in.begin() + static_cast<std::ptrdiff_t>(from));
    p.in_end = from + keys.size();
    queue_bytes(p, replies);
}

// Reads what has arrived into the input buffer, if it has room.
void gather_input(Port& p) {
    if (p.in_begin == p.in_end) p.in_begin = p.in_end = 0;
    if (p.in_end == p.in.size()) return;
    ssize_t n;
    do {
        void* into = p.in.data() + p.in_end;
        const std::size_t room = p.in.size() - p.in_end;
        n = p.reads_socket ? recv(p.read_fd, into, room, MSG_DONTWAIT)
                           : read(p.read_fd, into, room);
    } while (n < 0 && errno == EINTR);
    if (n > 0) {
        const std::size_t from = p.in_end;
        p.in_end += static_cast<std::size_t>(n);
        decode_input(p, from);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        mark_hung_up(p);
    }
}

// A hang-up shows on the descriptors before all data has been read: a
// closed socket peer, a closed pty master, a pipe without its reader.
void look_at(Port& p) {
    p.look_gate.looked();
    if (p.hung_up) {
        // What the far end sent before it went can still be taken.
        if (p.in_begin == p.in_end) gather_input(p);
        return;
    }
    pollfd fds[2] = {{p.read_fd, POLLIN | POLLRDHUP, 0}, {p.write_fd, 0, 0}};
    nfds_t count = p.separate_writer() ? 2 : 1;
    if (poll(fds, count, 0) > 0) {
        if ((fds[0].revents & POLLIN) != 0) gather_input(p);
        // The input buffer is full: the line may hold more, for the next look.
        if (p.in_end == p.in.size()) p.look_gate.mark_due();
        for (nfds_t i = 0; i < count; ++i)
            if ((fds[i].revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0) mark_hung_up(p);
    }
    if (p.modem && !p.hung_up) {
        int modem_lines = 0;
        p.dcd = ioctl(p.read_fd, TIOCMGET, &modem_lines) == 0 && (modem_lines & TIOCM_CD) != 0;
    }
}

void close_all_at_exit() {
    line_devices.close_all();
}

}  // namespace

LineDevices::LineDevices() : ports_(new Port[line_port_count]) {}

LineDevices::~LineDevices() = default;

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

// The descriptor of an "FD n" device name, or -1 when the device name is another form.
// A word that is not a number gives -2.
int fd_of_device_name(std::string_view device_name) {
    if (device_name.size() <= 2 || !same_word(device_name.substr(0, 2), "FD") ||
        (device_name[2] != ' ' && device_name[2] != '\t'))
        return -1;
    std::string_view number = trimmed(device_name.substr(3));
    int fd = -1;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error != std::errc() || end != number.data() + number.size() || fd < 0) return -2;
    return fd;
}

// Whether a descriptor can carry a call: a tty, a socket or a pipe. A
// regular file or a device such as /dev/null has no caller at its far end.
bool is_line(int fd) {
    struct stat about {};
    if (isatty(fd)) return true;
    return fstat(fd, &about) == 0 && (S_ISSOCK(about.st_mode) || S_ISFIFO(about.st_mode));
}

// Takes a leading "TELNET" word off the device name; true when it was there.
bool telnet_prefix(std::string_view& device_name) {
    if (device_name.size() <= 6 || !same_word(device_name.substr(0, 6), "TELNET") ||
        (device_name[6] != ' ' && device_name[6] != '\t'))
        return false;
    device_name = trimmed(device_name.substr(7));
    return true;
}

}  // namespace

void LineDevices::keep_console_off(std::string_view device_name) {
    device_name = trimmed(device_name);
    telnet_prefix(device_name);
    bool console_terminal = false;
    if (same_word(device_name, "STDIO")) {
        console_terminal = true;
    } else if (const int fd = fd_of_device_name(device_name); fd != -1) {
        console_terminal = fd >= 0 && (fd <= STDERR_FILENO || is_console_terminal(fd));
    } else if (!device_name.empty()) {
        struct stat line {};
        console_terminal =
            stat(std::string(device_name).c_str(), &line) == 0 && is_console_terminal(line);
    }
    if (console_terminal) console.leave_terminal_to_line();
}

LineOpening LineDevices::open(int port, std::string_view device_name) {
    device_name = trimmed(device_name);
    LineOpening result;
    const std::string whole(device_name);
    const bool telnet = telnet_prefix(device_name);
    result.device = device_name.empty() ? default_device(port) : std::string(device_name);
    auto failed = [&](int error) {
        result.reason = system_text(error);
        return result;
    };
    auto not_a_line = [&] {
        result.reason = "a file, not a line";
        return result;
    };
    if (!valid(port)) return failed(EINVAL);

    int read_fd = -1;
    int write_fd = -1;
    const bool on_stdio = same_word(device_name, "STDIO");
    if (on_stdio) {
        // Descriptors of the PC's own: 0 and 1 stay as they are for the
        // process, and closing the line later leaves them open.
        read_fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (read_fd < 0) return failed(errno);
        write_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (write_fd < 0) {
            int error = errno;
            ::close(read_fd);
            return failed(error);
        }
    } else if (const int fd = fd_of_device_name(device_name); fd != -1) {
        if (fd < 0 || fcntl(fd, F_GETFD) < 0) return failed(EBADF);
        if (!is_line(fd)) return not_a_line();
        if (fd <= STDERR_FILENO) {
            // Standard descriptors stay the process's; the line gets a copy.
            read_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (read_fd < 0) return failed(errno);
        } else {
            read_fd = fd;
        }
    } else {
        std::string path(result.device);
        // Non-blocking, so that opening a serial port does not wait for the
        // modem's carrier; never the process's controlling terminal.
        read_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (read_fd < 0) return failed(errno);
        if (!is_line(read_fd)) {
            ::close(read_fd);
            return not_a_line();
        }
    }
    // The caller's line is never the sysop's screen as well.
    if (on_stdio || is_console_terminal(read_fd)) console.leave_terminal_to_line();
    attach(port, read_fd, write_fd);
    if (telnet) start_telnet(port);
    result.device = whole.empty() ? result.device : whole;
    result.connected = true;
    return result;
}

void LineDevices::start_telnet(int port) {
    if (!attached(port)) return;
    Port& p = ports_[port];
    p.telnet.emplace();
    queue_bytes(p, Telnet::greeting());
}

void LineDevices::set_utf8(int port, bool on) {
    if (!attached(port)) return;
    if (on) {
        ports_[port].utf8.emplace();
    } else {
        ports_[port].utf8.reset();
    }
}

void LineDevices::attach(int port, int read_fd, int write_fd) {
    if (write_fd == read_fd) write_fd = -1;
    if (!valid(port) || read_fd < 0) {
        if (read_fd >= 0) ::close(read_fd);
        if (write_fd >= 0) ::close(write_fd);
        return;
    }
    close(port);
    ports_used_ = std::max(ports_used_, port + 1);
    if (!restore_at_exit_) {
        std::atexit(close_all_at_exit);
        restore_at_exit_ = true;
    }
    Port& p = ports_[port];
    p.read_fd = read_fd;
    p.write_fd = write_fd >= 0 ? write_fd : read_fd;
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
    p.out.reset(new std::uint8_t[line_output_capacity]);
    take(port);
}

void LineDevices::close(int port) {
    if (!attached(port)) return;
    Port& p = ports_[port];
    // The claimant's thread ends before the device goes.
    if (p.user != nullptr) p.user->let_go();
    p.user = nullptr;
    give_back(port);
    if (p.separate_writer()) ::close(p.write_fd);
    ::close(p.read_fd);
    p = Port{};
}

void LineDevices::close_all() {
    for (int port = 0; port < ports_used_; ++port) close(port);
}

bool LineDevices::any_attached() const {
    for (int port = 0; port < ports_used_; ++port)
        if (attached(port)) return true;
    return false;
}

bool LineDevices::hang_up_all() {
    bool any = false;
    for (int port = 0; port < ports_used_; ++port) {
        if (!attached(port)) continue;
        if (ports_[port].user != nullptr) {
            ports_[port].user->hang_up();
        } else {
            mark_hung_up(ports_[port]);
        }
        any = true;
    }
    return any;
}

bool LineDevices::attached(int port) const {
    return valid(port) && ports_[port].connected();
}

bool LineDevices::usable(int port) const {
    return attached(port) && ports_[port].user == nullptr;
}

LineKind LineDevices::kind(int port) const {
    return attached(port) ? ports_[port].kind : LineKind::none;
}

void LineDevices::give_back(int port) {
    if (!usable(port) || !ports_[port].taken) return;
    Port& p = ports_[port];
    hand_on_port(p);
    p.taken = false;
    give_back_settings(p);
}

void LineDevices::take(int port) {
    if (!usable(port) || ports_[port].taken) return;
    Port& p = ports_[port];
    if (p.separate_writer()) make_taken(p.write_fd, p.writes_socket, p.write_flags, p.write_tty);
    make_taken(p.read_fd, p.reads_socket, p.read_flags, p.read_tty);
    p.taken = true;
    p.look_gate.mark_due();
}

bool LineDevices::taken(int port) const {
    return usable(port) && ports_[port].taken;
}

bool LineDevices::look(int port) {
    if (!usable(port)) return false;
    look_at(ports_[port]);
    return carrier(port);
}

bool LineDevices::carrier(int port) const {
    return usable(port) && !ports_[port].hung_up && ports_[port].dcd;
}

bool LineDevices::hung_up(int port) const {
    return !usable(port) || ports_[port].hung_up;
}

bool LineDevices::input_waiting(int port) const {
    return usable(port) && ports_[port].in_begin < ports_[port].in_end;
}

std::uint8_t LineDevices::take_input(int port) {
    if (!input_waiting(port)) return 0;
    Port& p = ports_[port];
    return p.in[p.in_begin++];
}

bool LineDevices::any_input_waiting() const {
    for (int port = 0; port < ports_used_; ++port)
        if (usable(port) && ports_[port].in_begin < ports_[port].in_end) return true;
    return false;
}

std::uint8_t LineDevices::put(int port, std::uint8_t byte) {
    if (!usable(port)) return state(port);
    Port& p = ports_[port];
    if (p.out_count == line_output_capacity || p.hung_up) return state(port);
    if (!p.taken) take(port);
    if (p.utf8 || p.telnet) {
        std::string wire;
        encode_output(p, byte, wire);
        if (line_output_capacity - p.out_count < wire.size()) return state(port);
        queue_bytes(p, wire);
    } else {
        queue_byte(p, byte);  // the byte as it is, as most are
    }
    if (p.since_hand_on >= line_block_size) hand_on_port(p);
    return static_cast<std::uint8_t>(state(port) | byte_queued);
}

std::size_t LineDevices::put_block(int port, const std::uint8_t* bytes, std::size_t count) {
    if (!usable(port) || ports_[port].hung_up) return 0;
    Port& p = ports_[port];
    if (!p.taken) take(port);
    std::size_t taken = 0;
    if (p.utf8 || p.telnet) {
        while (taken < count && (put(port, bytes[taken]) & byte_queued)) ++taken;
        return taken;
    }
    // A block's worth at a time, each handed on as put does.
    while (taken < count) {
        const std::size_t part =
            std::min(count - taken, line_block_size - std::min(p.since_hand_on, line_block_size));
        const std::size_t copied = copy_into_ring(p, bytes + taken, part);
        taken += copied;
        if (p.since_hand_on >= line_block_size) hand_on_port(p);
        if (copied < part) break;
    }
    return taken;
}

std::uint8_t LineDevices::state(int port) const {
    if (!usable(port)) return output_sent;
    const Port& p = ports_[port];
    unsigned bits = 0;
    if (p.in_begin < p.in_end) bits |= input_ready;
    if (line_output_capacity - p.out_count < longest_wire_byte) bits |= output_full;
    if (p.out_count == 0) bits |= output_sent;
    if (!p.hung_up && p.dcd) bits |= carrier_up;
    return static_cast<std::uint8_t>(bits);
}

std::size_t LineDevices::unsent(int port) const {
    return usable(port) ? ports_[port].out_count : 0;
}

void LineDevices::hand_on(int port) {
    if (usable(port)) hand_on_port(ports_[port]);
}

void LineDevices::hand_on_all() {
    for (int port = 0; port < ports_used_; ++port) {
        if (usable(port)) hand_on_port(ports_[port]);
        if (claimed(port)) ports_[port].user->catch_up();
    }
}

void LineDevices::purge(int port) {
    if (!usable(port)) return;
    Port& p = ports_[port];
    p.out_head = p.out_count = 0;
    if (p.writes_tty && p.live()) tcflush(p.write_fd, TCOFLUSH);
}

namespace {

// What is still to go out: the port's queue, and a serial port's own queue
// in the kernel, which flow control may hold.
std::size_t still_to_send(const Port& p) {
    int queued = 0;
    if (p.kind != LineKind::serial || ioctl(p.write_fd, TIOCOUTQ, &queued) != 0 || queued < 0)
        queued = 0;
    return p.out_count + static_cast<std::size_t>(queued);
}

}  // namespace

bool LineDevices::drain(int port) {
    if (!usable(port)) return false;
    Port& p = ports_[port];
    // The kernel's queue of a serial port tells nothing when it moves on:
    // it is looked at again this often. Nor does a socket whose reader
    // takes a little at a time, which frees room long before the socket
    // reports it writable again: the port's queue is offered to it again
    // this often, so that a slow caller's flush goes on while it takes.
    constexpr int check_ms = 10;
    constexpr int offer_again_ms = 100;
    OutputWatch watch(still_to_send(p));
    for (;;) {
        hand_on_port(p);
        if (p.hung_up) return false;
        const std::size_t left = still_to_send(p);
        if (left == 0) return true;
        if (p.out_count == 0) look_at(p);
        if (p.hung_up || !p.dcd || signal_pending()) return false;
        // Nobody takes it: the caller is not reading.
        if (watch.stalled(left)) {
            purge(port);
            return false;
        }
        const int most = p.out_count > 0 ? std::min(watch.ms_to_stall(), offer_again_ms) : check_ms;
        idle(std::max(most, 1), WaitFor{.terminal = false, .output = true});
    }
}

bool LineDevices::set_rate(int port, long bits_per_second) {
    if (!usable(port)) return false;
    const Port& p = ports_[port];
    return p.write_tty && set_tty_rate(p.write_fd, bits_per_second);
}

void LineDevices::before_wait() {
    for (int port = 0; port < ports_used_; ++port) {
        Port& p = ports_[port];
        if (!usable(port)) continue;
        hand_on_port(p);
        p.look_gate.mark_due();
    }
}

bool LineDevices::look_due(int port) const {
    return usable(port) && ports_[port].look_gate.due();
}

int LineDevices::input_descriptors(int* fds, int* ports, int room) const {
    int count = 0;
    for (int port = 0; port < ports_used_ && count < room; ++port) {
        if (!usable(port) || !ports_[port].live()) continue;
        fds[count] = ports_[port].read_fd;
        ports[count++] = port;
    }
    return count;
}

int LineDevices::output_descriptors(int* fds, int* ports, int room) const {
    int count = 0;
    for (int port = 0; port < ports_used_ && count < room; ++port) {
        if (!usable(port) || !ports_[port].live() || ports_[port].out_count == 0) continue;
        fds[count] = ports_[port].write_fd;
        ports[count++] = port;
    }
    return count;
}

void LineDevices::restore_now() {
    for (int port = 0; port < ports_used_; ++port) {
        const Port& p = ports_[port];
        if (p.connected() && p.taken) give_back_settings(p);
    }
}

LineClaim LineDevices::claim(int port, LineUser& user) {
    if (!usable(port)) return LineClaim();
    take(port);
    ports_[port].user = &user;
    return LineClaim(&ports_[port]);
}

void LineDevices::release(int port) {
    if (attached(port)) ports_[port].user = nullptr;
}

bool LineDevices::claimed(int port) const {
    return attached(port) && ports_[port].user != nullptr;
}

void LineDevices::catch_up_claims() {
    for (int port = 0; port < ports_used_; ++port)
        if (claimed(port)) ports_[port].user->catch_up();
}

// ---------------------------------------------------------------------------
// A claimed port's I/O

LineKind LineClaim::kind() const {
    return port_->kind;
}

int LineClaim::read_fd() const {
    return port_->read_fd;
}

int LineClaim::write_fd() const {
    return port_->write_fd;
}

bool LineClaim::look() {
    hand_on_port(*port_);
    look_at(*port_);
    return carrier();
}

bool LineClaim::carrier() const {
    return !port_->hung_up && port_->dcd;
}

bool LineClaim::hung_up() const {
    return port_->hung_up;
}

void LineClaim::hang_up() {
    mark_hung_up(*port_);
}

std::size_t LineClaim::take_input(std::uint8_t* into, std::size_t room) {
    Port& p = *port_;
    const std::size_t count = std::min(room, p.in_end - p.in_begin);
    std::memcpy(into, p.in.data() + p.in_begin, count);
    p.in_begin += count;
    return count;
}

bool LineClaim::input_waiting() const {
    return port_->in_begin < port_->in_end;
}

std::size_t LineClaim::send(const std::uint8_t* bytes, std::size_t count) {
    Port& p = *port_;
    if (p.hung_up) return count;
    const std::size_t taken = copy_into_ring(p, bytes, count);
    hand_on_port(p);
    return taken;
}

void LineClaim::hand_on() {
    hand_on_port(*port_);
}

std::size_t LineClaim::unsent() const {
    return port_->out_count;
}

long LineClaim::rate() const {
    return port_->write_tty ? tty_rate(port_->write_fd) : 0;
}

bool LineClaim::set_rate(long bits_per_second) {
    return port_->write_tty && set_tty_rate(port_->write_fd, bits_per_second);
}

std::optional<LineFormat> LineClaim::format() const {
    termios now{};
    if (!port_->write_tty || tcgetattr(port_->write_fd, &now) != 0) return std::nullopt;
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
    if (!port_->write_tty || tcgetattr(port_->write_fd, &now) != 0) return false;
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
    return tcsetattr(port_->write_fd, TCSANOW, &now) == 0;
}

bool LineClaim::set_break(bool on) {
    if (!port_->write_tty) return false;
    return ioctl(port_->write_fd, on ? TIOCSBRK : TIOCCBRK) == 0;
}

int LineClaim::modem_lines() const {
    int lines = 0;
    if (port_->kind != LineKind::serial || ioctl(port_->read_fd, TIOCMGET, &lines) != 0) return -1;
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
    if (port_->kind != LineKind::serial) return false;
    int raise = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int drop = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    bool ok = raise == 0 || ioctl(port_->read_fd, TIOCMBIS, &raise) == 0;
    return (drop == 0 || ioctl(port_->read_fd, TIOCMBIC, &drop) == 0) && ok;
}

}  // namespace pc
