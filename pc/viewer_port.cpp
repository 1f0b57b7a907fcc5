// The viewer's socket: listening, accepting only the owner's programs,
// frames of the screen out, keystrokes in.
#include "pc/viewer_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "pc/screen.h"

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
    keys_.clear();
    last_frame_.clear();
}

void ViewerPort::serve() {
    if (listen_fd_ < 0 || !look_gate_.take()) return;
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
    if (client_fd_ >= 0) take_keys();
}

// Reads no more than makes the keys the keyboard buffer has room for: the
// rest waits in the socket, in the order typed, until the program has read
// some, and a viewer that sends faster than the door reads loses nothing.
void ViewerPort::take_keys() {
    while (keyboard.takes_keys()) {
        char bytes[3 * Keyboard::capacity];
        const std::size_t want = 3 * static_cast<std::size_t>(keyboard.room()) - keys_.size();
        const ssize_t n = ::recv(client_fd_, bytes, want, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            drop_viewer();  // the viewer detached or went
            return;
        }
        keys_.append(bytes, static_cast<std::size_t>(n));
        type_whole_groups();
    }
    // Keys are left in the socket: they are read as soon as there is room.
    look_gate_.mark_due();
}

void ViewerPort::type_whole_groups() {
    std::size_t used = 0;
    while (keys_.size() - used >= 3) {
        const Keystroke key{static_cast<std::uint8_t>(keys_[used + 1]),
                            static_cast<std::uint8_t>(keys_[used + 2])};
        // ASCII 0 with scan code 0 is no key: it would read as a lone 0,
        // and the next key would be taken for the rest of an extended one.
        if (keys_[used] == 'K' && !(key.ascii == 0 && key.scan == 0)) keyboard.deliver(key);
        used += 3;
    }
    keys_.erase(0, used);
}

void ViewerPort::show() {
    serve();
    if (client_fd_ < 0) return;
    std::vector<std::uint8_t> frame = frame_of_screen();
    if (frame == last_frame_) return;
    if (!send_all(client_fd_, frame.data(), frame.size())) {
        drop_viewer();
        return;
    }
    last_frame_ = std::move(frame);
}

int ViewerPort::descriptors(int* fds, int room) const {
    int count = 0;
    if (listen_fd_ >= 0 && count < room) fds[count++] = listen_fd_;
    // Keys that wait for room in the keyboard buffer must not end every
    // wait at once: the socket is watched again once there is room.
    if (client_fd_ >= 0 && keyboard.takes_keys() && count < room) fds[count++] = client_fd_;
    return count;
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
        if (n <= 0) return false;
        pending_.insert(pending_.end(), bytes, bytes + n);
    }
    // Whole frames only; the last one wins.
    std::size_t at = 0;
    while (pending_.size() - at >= 5 && pending_[at] == 'S') {
        const int rows = pending_[at + 1], columns = pending_[at + 2];
        const std::size_t size = 5 + static_cast<std::size_t>(rows) * columns * 2;
        if (pending_.size() - at < size) break;
        if (rows != screen.rows() && (rows == 43 || rows == 50 || rows == 25))
            screen.set_font8x8(rows != 25);
        const std::uint8_t* cell = &pending_[at + 5];
        for (int r = 1; r <= rows && r <= screen.rows(); ++r) {
            for (int c = 1; c <= columns; ++c, cell += 2) {
                if (c <= screen.columns()) screen.put_cell(r, c, Cell{cell[0], cell[1]});
            }
        }
        screen.move_cursor(pending_[at + 4], pending_[at + 3]);
        at += size;
    }
    if (at < pending_.size() && pending_[at] != 'S') return false;  // not a door
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
    return true;
}

void ViewerLink::send_key(Keystroke key) {
    if (fd_ < 0) return;
    const std::uint8_t bytes[3] = {'K', key.ascii, key.scan};
    send_all(fd_, bytes, sizeof bytes);
}

}  // namespace pc
