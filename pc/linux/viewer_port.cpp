// The viewer's socket on Linux, a Unix socket in the door's folder:
// listening, accepting only the owner's programs, carrying the messages
// both ways, and the pty of a shell relayed to the viewer.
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

#include "pc/wait.h"

namespace pc {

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

// How much typed for a shell may wait for it to read.
constexpr std::size_t typed_ahead = 65536;

// The shell's output as messages for the viewer.
std::string output_message(std::string_view bytes) {
    std::string message;
    while (!bytes.empty()) {
        const std::size_t part = std::min<std::size_t>(bytes.size(), 0xFFFF);
        message += 'O';
        message += static_cast<char>(part >> 8);
        message += static_cast<char>(part & 0xFF);
        message.append(bytes.substr(0, part));
        bytes.remove_prefix(part);
    }
    return message;
}

// The size of the shell's terminal: its programs are told of a change.
void size_terminal(int fd, int rows, int columns) {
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

void ViewerPort::hang_up_viewer() {
    if (client_fd_ >= 0) ::close(client_fd_);
    client_fd_ = -1;
}

void ViewerPort::take_newest_viewer() {
    for (;;) {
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
}

std::ptrdiff_t ViewerPort::read_viewer(char* bytes, std::size_t room) {
    for (;;) {
        const ssize_t n = ::recv(client_fd_, bytes, room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n <= 0 ? -1 : n;
    }
}

bool ViewerPort::send_frame(const std::vector<std::uint8_t>& frame) {
    if (send_all(client_fd_, frame.data(), frame.size())) return true;
    drop_viewer();
    return false;
}

void ViewerPort::size_shell_terminal() {
    size_terminal(shell_fd_, viewer_rows_, viewer_columns_);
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
    size_terminal(door_side, viewer_rows_, viewer_columns_);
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

std::ptrdiff_t ViewerLink::read_door(std::uint8_t* bytes, std::size_t room) {
    for (;;) {
        const ssize_t n = ::recv(fd_, bytes, room, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        return n <= 0 ? -1 : n;
    }
}

void ViewerLink::send_to_door(std::string_view bytes) {
    send_all(fd_, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace pc
