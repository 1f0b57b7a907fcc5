// The viewer's socket: listening, accepting only the owner's programs,
// frames of the screen out, keystrokes in.
#include "pc/viewer_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "pc/console.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace pc {

ViewerPort viewer_port;

namespace {

bool address_of(const std::string& path, sockaddr_un& address) {
    address = sockaddr_un{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// The user of the process at the socket's other end.
std::optional<ucred> peer_of(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
    return peer;
}

// A viewer may watch a door of its own user; root may watch any door, as
// an administrator does. Both sides hold to this one rule.
bool may_watch(uid_t viewer, uid_t door) {
    return viewer == door || viewer == 0;
}

// A user as messages name them: "nobody (uid 65534)", or "uid 64990" for a
// number without a name.
std::string user_text(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(uid, &entry, names, sizeof names, &found) == 0 && found != nullptr)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string belongs_to(uid_t uid) {
    return "belongs to " + user_text(uid);
}

// Why the viewer does not attach to a socket of another user.
std::string another_users(uid_t owner) {
    return "it " + belongs_to(owner) + ", another user";
}

// Why the door does without a viewer when another user's file is at its
// socket's path: what the sysop sees.
std::string in_the_way(const std::string& path, uid_t owner) {
    return path + " " + belongs_to(owner) + ": no viewer can watch this node";
}

// The program that listens at the address, if one does.
std::optional<ucred> listener_at(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    std::optional<ucred> listener;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        listener = peer_of(fd);
    ::close(fd);
    return listener;
}

// What is at the path before the door listens there: nothing, or a socket
// file of this user that nobody listens on any more (removed), or another
// file of this user (removed as well). Anything else stays where it is and
// the reason says whose it is.
bool clear_the_way(const std::string& path, const sockaddr_un& address, std::string& reason) {
    struct stat about {};
    if (::lstat(path.c_str(), &about) != 0) return true;
    if (about.st_uid != ::geteuid()) {
        reason = in_the_way(path, about.st_uid);
        return false;
    }
    if (S_ISSOCK(about.st_mode)) {
        if (const std::optional<ucred> listener = listener_at(address)) {
            reason = listener->uid == ::geteuid()
                         ? path + " belongs to the door of PID " + std::to_string(listener->pid) +
                               ": this node is already running"
                         : in_the_way(path, listener->uid);
            return false;
        }
    }
    ::unlink(path.c_str());
    return true;
}

bool send_all(int fd, const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A viewer that cannot take a frame is waited for briefly; its
            // terminal is at most a screen behind.
            pollfd p{fd, POLLOUT, 0};
            if (::poll(&p, 1, 200) <= 0) return false;
            continue;
        }
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> frame_of_screen() {
    const int rows = screen.rows(), columns = screen.columns();
    std::vector<std::uint8_t> frame = {
        'S',
        static_cast<std::uint8_t>(rows),
        static_cast<std::uint8_t>(columns),
        static_cast<std::uint8_t>(screen.screen_cursor_row()),
        static_cast<std::uint8_t>(screen.screen_cursor_column()),
    };
    for (int r = 1; r <= rows; ++r) {
        for (int c = 1; c <= columns; ++c) {
            const Cell cell = screen.cell(r, c);
            frame.push_back(cell.ch);
            frame.push_back(cell.attr);
        }
    }
    return frame;
}

// How much typed for a shell may wait for it to read.
constexpr std::size_t typed_ahead = 65536;

// The length a whole message from the viewer has, from what its first
// bytes say; 0 while they do not say yet.
std::size_t length_of_message(std::string_view bytes) {
    if (bytes.empty()) return 0;
    switch (bytes[0]) {
        case 'K':
            return 3;
        case 'Z':
            return 5;
        case 'I':
        case 'T':
            return bytes.size() < 2 ? 0 : 2 + static_cast<std::uint8_t>(bytes[1]);
        default:
            return 3;  // a group of a kind not known here, passed over
    }
}

// The first message of the bytes when it is whole, else empty.
std::string_view whole_message(std::string_view bytes) {
    const std::size_t length = length_of_message(bytes);
    if (length == 0 || bytes.size() < length) return {};
    return bytes.substr(0, length);
}

// How many bytes the message begun in the bytes still lacks.
std::size_t missing_of(std::string_view bytes) {
    const std::size_t length =
        bytes.empty() ? 0 : std::max<std::size_t>(length_of_message(bytes), 2);
    return length > bytes.size() ? length - bytes.size() : 0;
}

// A number of two bytes, high byte first.
int number_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) * 256 + static_cast<std::uint8_t>(bytes[at + 1]);
}

std::string two_bytes(int number) {
    return {static_cast<char>((number >> 8) & 0xFF), static_cast<char>(number & 0xFF)};
}

// The shell's output as messages for the viewer.
std::string output_message(std::string_view bytes) {
    std::string message;
    while (!bytes.empty()) {
        const std::size_t part = std::min<std::size_t>(bytes.size(), 0xFFFF);
        message += 'O';
        message += two_bytes(static_cast<int>(part));
        message.append(bytes.substr(0, part));
        bytes.remove_prefix(part);
    }
    return message;
}

// The size of the shell's terminal: its programs are told of a change.
void size_shell_terminal(int fd, int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(fd, TIOCSWINSZ, &size);
}

std::string cannot_make(const std::string& path, int error) {
    return path + " cannot be made: " + std::strerror(error);
}

pid_t owner_pid = 0;

// Only the process that made the socket removes it: a child that ends by
// exit() before it runs its program leaves it alone.
void remove_socket_at_exit() {
    if (::getpid() == owner_pid) viewer_port.close();
}

}  // namespace

std::string viewer_socket_name(int node) {
    return "node" + std::to_string(node) + ".view";
}

bool ViewerPort::open(const std::string& path, std::string& reason) {
    close();
    sockaddr_un address;
    if (!address_of(path, address)) {
        reason = cannot_make(path, ENAMETOOLONG);
        return false;
    }
    if (!clear_the_way(path, address, reason)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        reason = cannot_make(path, errno);
        return false;
    }
    // Made 0600 from the start, so that no other user ever finds it open.
    const mode_t old_mask = ::umask(0177);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    const int error = errno;
    ::umask(old_mask);
    if (!bound || ::listen(fd, 2) != 0) {
        reason = cannot_make(path, bound ? errno : error);
        ::close(fd);
        return false;
    }
    listen_fd_ = fd;
    path_ = path;
    owner_pid = ::getpid();
    static bool registered = false;
    if (!registered) {
        std::atexit(remove_socket_at_exit);
        registered = true;
    }
    return true;
}

void ViewerPort::close() {
    drop_viewer();
    if (listen_fd_ < 0) return;
    ::close(listen_fd_);
    listen_fd_ = -1;
    ::unlink(path_.c_str());
    path_.clear();
}

void ViewerPort::drop_viewer() {
    if (client_fd_ >= 0) ::close(client_fd_);
    client_fd_ = -1;
    input_.clear();
    last_frame_.clear();
    to_viewer_.clear();
    viewer_term_.clear();
    hang_up_shell();
}

void ViewerPort::serve() {
    if (listen_fd_ < 0 || !look_gate_.take()) return;
    // A viewer that comes while a shell runs at the attached one waits its
    // turn: taking over would hang up the sysop's shell.
    while (!relaying()) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        // One viewer at a time: a newer one takes over.
        const std::optional<ucred> peer = peer_of(fd);
        if (!peer || !may_watch(peer->uid, ::geteuid())) {
            ::close(fd);
            continue;
        }
        drop_viewer();
        client_fd_ = fd;
    }
    if (client_fd_ < 0) return;
    if (relaying())
        relay();
    else
        take_input();
}

// Reads no more than makes the keys the keyboard buffer has room for: the
// rest waits in the socket, in the order typed, until the program has read
// some, and a viewer that sends faster than the door reads loses nothing.
// A message that is not a key is read whole all the same.
void ViewerPort::take_input() {
    while (client_fd_ >= 0 && keyboard.takes_keys()) {
        char bytes[3 * Keyboard::capacity + 260];
        std::size_t want = 3 * static_cast<std::size_t>(keyboard.room());
        want = std::max(want, missing_of(input_));
        const ssize_t n = ::recv(client_fd_, bytes, std::min(want, sizeof bytes), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop_viewer();  // the viewer detached or went
            return;
        }
        input_.append(bytes, static_cast<std::size_t>(n));
        take_messages();
    }
    // Keys are left in the socket: they are read as soon as there is room.
    look_gate_.mark_due();
}

void ViewerPort::take_messages() {
    std::size_t used = 0;
    while (client_fd_ >= 0) {
        const std::string_view message = whole_message(std::string_view(input_).substr(used));
        if (message.empty()) break;
        used += message.size();
        switch (message[0]) {
            case 'K': {
                const Keystroke key{static_cast<std::uint8_t>(message[1]),
                                    static_cast<std::uint8_t>(message[2])};
                // A key typed before the viewer knew of the shell is the
                // shell's; ASCII 0 with scan code 0 is no key: it would
                // read as a lone 0, and the next key would be taken for
                // the rest of an extended one.
                if (relaying())
                    to_shell_.append(key.ascii != 0 ? 1 : 0, static_cast<char>(key.ascii));
                else if (!(key.ascii == 0 && key.scan == 0))
                    keyboard.deliver(key, KeySource::viewer);
                break;
            }
            case 'Z':
                viewer_rows_ = number_at(message, 1);
                viewer_columns_ = number_at(message, 3);
                if (relaying()) size_shell_terminal(shell_fd_, viewer_rows_, viewer_columns_);
                break;
            case 'I':
                // Typed for a shell that has ended meanwhile: not the game's.
                if (relaying()) to_shell_.append(message.substr(2));
                break;
            case 'T':
                viewer_term_ = message.substr(2);
                break;
            default:
                break;
        }
    }
    if (client_fd_ >= 0) input_.erase(0, used);
}

void ViewerPort::show() {
    serve();
    if (client_fd_ < 0 || relaying()) return;
    std::vector<std::uint8_t> frame = frame_of_screen();
    if (frame == last_frame_) return;
    if (!send_all(client_fd_, frame.data(), frame.size())) {
        drop_viewer();
        return;
    }
    last_frame_ = std::move(frame);
}

int ViewerPort::descriptors(int* fds, short* events, int room) const {
    int count = 0;
    auto add = [&](int fd, short wanted) {
        if (count == room) return;
        fds[count] = fd;
        events[count++] = wanted;
    };
    if (relaying()) {
        // Each way, the far side is read only once what came before has
        // gone on (the shell waits for a slow viewer, and nothing piles up
        // in between); what is typed may run ahead of the shell a little.
        const short viewer = static_cast<short>((to_viewer_.empty() ? 0 : POLLOUT) |
                                                (to_shell_.size() < typed_ahead ? POLLIN : 0));
        const short shell =
            static_cast<short>((to_viewer_.empty() && shell_output_open_ ? POLLIN : 0) |
                               (to_shell_.empty() ? 0 : POLLOUT));
        if (viewer != 0) add(client_fd_, viewer);
        if (shell != 0) add(shell_fd_, shell);
        return count;
    }
    if (listen_fd_ >= 0) add(listen_fd_, POLLIN);
    // Keys that wait for room in the keyboard buffer must not end every
    // wait at once: the socket is watched again once there is room.
    if (client_fd_ >= 0 && keyboard.takes_keys()) add(client_fd_, POLLIN);
    return count;
}

// ---------------------------------------------------------------------------
// A shell at the viewer

int ViewerPort::open_shell_terminal() {
    if (client_fd_ < 0) {
        errno = ENOTCONN;
        return -1;
    }
    const int door_side = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (door_side < 0) return -1;
    char name[128];
    int shell_side = -1;
    if (::grantpt(door_side) == 0 && ::unlockpt(door_side) == 0 &&
        ::ptsname_r(door_side, name, sizeof name) == 0)
        shell_side = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (shell_side < 0) {
        const int error = errno;
        ::close(door_side);
        errno = error;
        return -1;
    }
    size_shell_terminal(door_side, viewer_rows_, viewer_columns_);
    shell_fd_ = door_side;
    shell_output_open_ = true;
    to_viewer_ = "D";
    to_shell_.clear();
    send_to_viewer();
    return shell_side;
}

// Moves what is waiting either way as far as each side takes it now.
void ViewerPort::relay() {
    char bytes[4096];
    while (relaying() && send_to_viewer() && shell_output_open_) {
        const ssize_t n = ::read(shell_fd_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            // Nothing holds the shell's terminal any more: the shell is
            // ending, and the wait for it ends when it has.
            shell_output_open_ = false;
            break;
        }
        to_viewer_ += output_message(std::string_view(bytes, static_cast<std::size_t>(n)));
    }
    while (relaying()) {
        while (!to_shell_.empty()) {
            const ssize_t n = ::write(shell_fd_, to_shell_.data(), to_shell_.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) to_shell_.clear();  // closed
            if (n <= 0) break;  // full: the rest waits for the shell to read
            to_shell_.erase(0, static_cast<std::size_t>(n));
        }
        if (to_shell_.size() >= typed_ahead) break;
        const ssize_t n = ::recv(client_fd_, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            drop_viewer();  // the viewer detached or went
            break;
        }
        input_.append(bytes, static_cast<std::size_t>(n));
        take_messages();
    }
}

// Sends what waits for the viewer as far as its socket takes it now; true
// once all of it has gone. A viewer that has gone is let go.
bool ViewerPort::send_to_viewer() {
    while (!to_viewer_.empty() && client_fd_ >= 0) {
        const ssize_t n =
            ::send(client_fd_, to_viewer_.data(), to_viewer_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) {
            drop_viewer();
            return false;
        }
        to_viewer_.erase(0, static_cast<std::size_t>(n));
    }
    return to_viewer_.empty() && client_fd_ >= 0;
}

// The viewer went while the shell ran: its terminal goes away under it, as
// a terminal that hangs up does (the kernel sends SIGHUP to the shell and
// the job in front of it).
void ViewerPort::hang_up_shell() {
    if (shell_fd_ < 0) return;
    ::close(shell_fd_);
    shell_fd_ = -1;
    to_shell_.clear();
}

void ViewerPort::close_shell_terminal() {
    if (shell_fd_ < 0) return;
    // What the shell wrote last goes on to the viewer; one that takes
    // nothing of it for a while is let go.
    relay();
    shell_output_open_ = false;
    OutputWatch watch(to_viewer_.size());
    while (relaying() && !send_to_viewer()) {
        if (watch.stalled(to_viewer_.size())) {
            drop_viewer();
            break;
        }
        idle(watch.ms_to_stall(), WaitFor{.terminal = false, .signals = false});
    }
    if (client_fd_ >= 0) {
        to_viewer_ = "E";
        send_to_viewer();
    }
    if (shell_fd_ >= 0) ::close(shell_fd_);
    shell_fd_ = -1;
    to_shell_.clear();
    // The node's screen again, whole.
    last_frame_.clear();
}

// ---------------------------------------------------------------------------
// The viewer's side

namespace {

// A socket connected to the socket file open (as a path only) at `file`;
// -1 with the reason. The file's owner is named when it is another user's.
int connect_through(int file, struct stat& about, std::string& reason) {
    if (::fstat(file, &about) != 0) {
        reason = std::strerror(errno);
        return -1;
    }
    if (S_ISLNK(about.st_mode)) {
        reason = "it is a symbolic link, not the node's socket";
        return -1;
    }
    sockaddr_un address;
    address_of("/proc/self/fd/" + std::to_string(file), address);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        return fd;
    const int error = errno;
    if (fd >= 0) ::close(fd);
    reason = error == EACCES && about.st_uid != ::geteuid() ? another_users(about.st_uid)
                                                            : std::strerror(error);
    return -1;
}

// A frame from the door onto this PC's screen: its rows and columns as far
// as the screen has them, and the cursor.
void show_frame(const std::uint8_t* frame, int rows, int columns) {
    if (rows != screen.rows() && (rows == 43 || rows == 50 || rows == 25))
        screen.set_font8x8(rows != 25);
    const std::uint8_t* cell = frame + 5;
    for (int r = 1; r <= rows && r <= screen.rows(); ++r) {
        for (int c = 1; c <= columns; ++c, cell += 2) {
            if (c <= screen.columns()) screen.put_cell(r, c, Cell{cell[0], cell[1]});
        }
    }
    screen.move_cursor(frame[4], frame[3]);
}

}  // namespace

bool ViewerLink::connect(const std::string& path, std::string& reason) {
    // The file at the path itself, not where a link there leads: it is
    // opened without following one, and the socket is reached through that
    // very file, so nothing can be put in its place in between.
    const int file = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (file < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat about {};
    fd_ = connect_through(file, about, reason);
    ::close(file);
    if (fd_ < 0) return false;
    const std::optional<ucred> door = peer_of(fd_);
    if (!door || !may_watch(::geteuid(), door->uid)) {
        reason = door ? another_users(door->uid) : std::strerror(errno);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    path_ = path;
    door_pid_ = door->pid;
    socket_file_ = about.st_ino;
    tell_terminal_type();
    return true;
}

bool ViewerLink::door_ended() const {
    // A door at its end lets the viewer go a moment before it removes its
    // socket file; one that dropped this viewer goes on listening there.
    for (int tries = 0; tries < 50; ++tries) {
        struct stat about {};
        if (::lstat(path_.c_str(), &about) != 0 || about.st_ino != socket_file_) return true;
        if (::kill(door_pid_, 0) != 0 && errno == ESRCH) return true;
        ::poll(nullptr, 0, 10);
    }
    return false;
}

bool ViewerLink::receive() {
    if (fd_ < 0) return false;
    std::uint8_t bytes[8192];
    for (;;) {
        const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n <= 0) {
            end_relay();
            return false;
        }
        pending_.insert(pending_.end(), bytes, bytes + n);
    }
    std::size_t at = 0;
    bool whole = true;
    while (whole && at < pending_.size()) {
        const std::size_t before = at;
        whole = take_message(at);
        if (!whole && at != before) {  // not a door
            end_relay();
            return false;
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    tell_size();
    return true;
}

// Acts on the message at `at` and moves past it; false when it is not
// whole yet (`at` unchanged) or is not a door's (`at` moved anyhow).
bool ViewerLink::take_message(std::size_t& at) {
    const std::size_t left = pending_.size() - at;
    const std::uint8_t* message = &pending_[at];
    switch (message[0]) {
        case 'S': {
            if (left < 5) return false;
            const int rows = message[1], columns = message[2];
            const std::size_t size = 5 + static_cast<std::size_t>(rows) * columns * 2;
            if (left < size) return false;
            show_frame(message, rows, columns);
            at += size;
            return true;
        }
        case 'O': {
            if (left < 3) return false;
            const std::size_t size = 3 + static_cast<std::size_t>(message[1] * 256 + message[2]);
            if (left < size) return false;
            if (relaying_)
                console.write_lent(
                    std::string_view(reinterpret_cast<const char*>(message + 3), size - 3));
            at += size;
            return true;
        }
        case 'D':
            start_relay();
            ++at;
            return true;
        case 'E':
            end_relay();
            ++at;
            return true;
        default:
            ++at;
            return false;
    }
}

void ViewerLink::start_relay() {
    if (relaying_) return;
    console.lend_raw();
    relaying_ = true;
    told_rows_ = told_columns_ = 0;  // the shell is told at once
    int in = -1, out = -1;
    if (console.child_descriptors(in, out)) watch_descriptor(in);
}

void ViewerLink::end_relay() {
    if (!relaying_) return;
    relaying_ = false;
    int in = -1, out = -1;
    if (console.child_descriptors(in, out)) unwatch_descriptor(in);
    console.resume();
}

bool ViewerLink::relay_typed() {
    if (!relaying_) return true;
    tell_size();
    char bytes[255];
    const std::string_view text(bytes, console.read_lent(bytes, sizeof bytes));
    const std::size_t detach = text.find(static_cast<char>(0x1D));  // Ctrl-]
    const std::string_view for_shell = text.substr(0, detach);
    if (!for_shell.empty()) {
        std::string message = {'I', static_cast<char>(for_shell.size())};
        message.append(for_shell);
        send_all(fd_, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    }
    if (detach == std::string_view::npos) return true;
    end_relay();
    return false;
}

void ViewerLink::wait() {
    // While the shell is shown, what is typed is watched for it.
    idle(-1, WaitFor{.lines = relaying_, .descriptor = fd_});
}

// Tells the door this terminal's size when it changed: the size a shell
// started here gets, and keeps while the window is resized.
void ViewerLink::tell_size() {
    int rows = 0, columns = 0;
    if (relaying_) take_window_change();  // the console is not reading it now
    if (fd_ < 0 || !console.size(rows, columns)) return;
    if (rows == told_rows_ && columns == told_columns_) return;
    const std::string message = "Z" + two_bytes(rows) + two_bytes(columns);
    send_all(fd_, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    told_rows_ = rows;
    told_columns_ = columns;
}

// Tells the door what kind of terminal this is (its TERM), for a shell the
// sysop starts here.
void ViewerLink::tell_terminal_type() {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strlen(term) > 255) return;
    std::string message = {'T', static_cast<char>(std::strlen(term))};
    message += term;
    send_all(fd_, reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
}

void ViewerLink::send_key(Keystroke key) {
    if (fd_ < 0) return;
    const std::uint8_t bytes[3] = {'K', key.ascii, key.scan};
    send_all(fd_, bytes, sizeof bytes);
}

}  // namespace pc
