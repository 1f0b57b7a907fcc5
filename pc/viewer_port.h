// The sysop's view of a running node from any terminal: the door listens on
// a Unix socket in its folder, and a viewer program attaches to it. The
// door sends its local screen (every cell and the cursor) whenever it has
// changed, and takes the viewer's keystrokes as keys typed at the local
// keyboard. Only a program of the door's own user, or of root, can attach:
// the socket is made with mode 0600 and the peer's user is checked as well.
// The viewer in turn attaches only to a door of its own user (root to any),
// and only to the socket it was named, never through a symbolic link.
//
// A frame from the door: 'S', rows, columns, the cursor's row and column
// (screen coordinates), then rows x columns cells of (byte, attribute). A
// keystroke from the viewer: 'K', its ASCII byte and its scan code (both 0
// is no key, and is passed over).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/look_gate.h"

namespace pc {

// The socket's name in the door's folder for a node: node1.view.
std::string viewer_socket_name(int node);

// The door's side.
class ViewerPort {
  public:
    // Listens on the path. False when it cannot, with the line that tells
    // the sysop why: a live program of this user listens there (the door of
    // that node, by its PID), a file of another user is in the way (it is
    // left alone), or the system's reason. A socket file of this user left
    // by a program that is gone is replaced. The file is removed at close
    // and at the end of the process.
    bool open(const std::string& path, std::string& reason);
    void close();
    bool is_open() const { return listen_fd_ >= 0; }
    bool attached() const { return client_fd_ >= 0; }

    // Takes a viewer that is waiting, and the keys it typed, into the
    // keyboard as far as the buffer has room; the rest follows as the
    // program reads keys. Never blocks. The sockets are looked at only when
    // a look is due (pc/look_gate.h): a key check between two waits costs
    // no system call.
    void serve();
    // A wait came: the next serve looks at the sockets.
    void look_again() { look_gate_.mark_due(); }
    // Sends the screen when it changed since the last frame sent.
    void show();
    // What a wait watches for the viewer; the count.
    int descriptors(int* fds, int room) const;

  private:
    void drop_viewer();
    void take_keys();
    void type_whole_groups();

    int listen_fd_ = -1;
    int client_fd_ = -1;
    std::string path_;
    std::vector<std::uint8_t> last_frame_;
    std::string keys_;  // a keystroke's bytes not all read yet
    LookGate look_gate_;
};

extern ViewerPort viewer_port;

// The viewer's side: the door's frames into this PC's screen, its keys to
// the door.
class ViewerLink {
  public:
    // Attaches to the socket at the path itself (a symbolic link there is
    // refused) when a door of this user listens on it, or any door when
    // this program runs as root. False with the reason; nothing was read
    // or sent then.
    bool connect(const std::string& path, std::string& reason);
    // Reads what the door sent and puts the last whole frame on the screen;
    // false when the door has gone.
    bool receive();
    void send_key(Keystroke key);
    int descriptor() const { return fd_; }
    // Once receive() found the door gone from this link: whether its door
    // ended (its process is gone, or its socket file was removed, as a door
    // does at its end) rather than let this viewer go with its call going
    // on. Waits a moment for an ending door to remove its file.
    bool door_ended() const;

  private:
    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    std::string path_;
    int door_pid_ = 0;
    unsigned long socket_file_ = 0;  // the socket file's inode
};

}  // namespace pc
