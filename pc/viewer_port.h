// The sysop's view of a running node from any terminal: the door listens on
// a Unix socket in its folder, and a viewer program attaches to it. The
// door sends its local screen (every cell and the cursor) whenever it has
// changed, and takes the viewer's keystrokes as keys typed at the local
// keyboard. Only a program of the door's own user, or of root, can attach:
// the socket is made with mode 0600 and the peer's user is checked as well.
// The viewer in turn attaches only to a door of its own user (root to any),
// and only to the socket it was named, never through a symbolic link.
// On Windows the socket is a named pipe named after the same path
// (pc/windows/viewer_pipe.h) that only the door's user may open, and the
// viewer attaches only to a door of its own user.
//
// A shell the sysop starts from the viewer runs on a terminal of its own (a
// pty) whose other side the door relays to the viewer, which shows it on
// its whole terminal and sends it what is typed there, until it ends.
//
// From the door: a frame, 'S', rows, columns, the cursor's row and column
// (screen coordinates), then rows x columns cells of (byte, attribute);
// 'D', a shell starts at this viewer; 'O', a count (two bytes, high byte
// first) and that many bytes the shell wrote; 'E', the shell ended and
// frames follow again.
// From the viewer: a keystroke, 'K', its ASCII byte and its scan code
// (both 0 is no key, and is passed over); 'Z', the viewer's terminal size,
// rows and columns of two bytes each, high byte first; 'I', a count (one
// byte) and that many bytes typed for the shell; 'T', a count (one byte)
// and the viewer's terminal type (its TERM). A group of three bytes of any
// other kind is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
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
    // What a wait watches for the viewer, each with the poll events it
    // waits for; the count.
    int descriptors(int* fds, short* events, int room) const;

    // A terminal for a shell at the attached viewer: a pty of the viewer's
    // size, whose other side the door relays to the viewer from now on
    // (the screen's frames pause meanwhile). Returns the descriptor that
    // is the shell's terminal, its standard input and output, for the
    // caller to hand over and close; -1 with errno when no pty can be made
    // or no viewer is attached (ENOTCONN). Windows makes none (ENOSYS):
    // a shell asked for at the viewer runs on the door's console there.
    int open_shell_terminal();
    // Whether a shell's terminal is relayed to the viewer, which is still
    // attached; once the viewer detaches the shell's terminal hangs up
    // (its programs get SIGHUP, as from any terminal that goes away).
    bool relaying() const { return shell_fd_ >= 0; }
    // The attached viewer's terminal type, as it told; empty if it did not.
    const std::string& terminal_type() const { return viewer_term_; }
    // The shell has ended: what it wrote last goes to the viewer, which is
    // told so and shows the node's screen again.
    void close_shell_terminal();

  private:
    void drop_viewer();
    void take_input();
    void take_messages();
    void relay();
    bool send_to_viewer();
    void hang_up_shell();
    // The system's side of the socket: takes the newest viewer that is
    // waiting; reads what the viewer sent (the count, 0 when nothing
    // waits, -1 once the viewer has gone); sends a frame (false when it
    // did not go now: the viewer is let go, or still busy with the last
    // one); lets the viewer go; sizes the shell's terminal to the viewer's.
    void take_newest_viewer();
    std::ptrdiff_t read_viewer(char* bytes, std::size_t room);
    bool send_frame(const std::vector<std::uint8_t>& frame);
    void hang_up_viewer();
    void size_shell_terminal();

    int listen_fd_ = -1;
    int client_fd_ = -1;
    std::string path_;
    std::vector<std::uint8_t> last_frame_;
    std::string input_;  // what the viewer sent, a message not yet whole
    // The viewer's terminal, as it last told.
    int viewer_rows_ = 24, viewer_columns_ = 80;
    std::string viewer_term_;
    // The shell's terminal (the pty's door side) while a shell runs at the
    // viewer, and what waits to go either way.
    int shell_fd_ = -1;
    bool shell_output_open_ = false;
    std::string to_viewer_;
    std::string to_shell_;
    LookGate look_gate_;
    // What the system's side keeps beside the descriptors (on Windows the
    // pipe and its overlapped operations).
    std::shared_ptr<void> system_;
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
    // While a shell of the door runs at this viewer (receive() found it
    // start): the terminal is lent to it, what is typed goes to it whole,
    // and what it writes is shown as it is; receive() gives the terminal
    // back when it ends. Ctrl-] still detaches: relay_typed() then gives
    // the terminal back and returns false.
    bool relaying() const { return relaying_; }
    bool relay_typed();
    // Waits until the door or the sysop has something.
    void wait();
    int descriptor() const { return fd_; }
    // Once receive() found the door gone from this link: whether its door
    // ended (its process is gone, or its socket file was removed, as a door
    // does at its end) rather than let this viewer go with its call going
    // on. Waits a moment for an ending door to remove its file.
    bool door_ended() const;

  private:
    void tell_size();
    void tell_terminal_type();
    void start_relay();
    void end_relay();
    bool take_message(std::size_t& at);
    // The system's side: reads what the door sent (the count, 0 when
    // nothing waits, -1 once the door has gone); sends to the door.
    std::ptrdiff_t read_door(std::uint8_t* bytes, std::size_t room);
    void send_to_door(std::string_view bytes);

    int fd_ = -1;
    std::vector<std::uint8_t> pending_;
    bool relaying_ = false;
    int told_rows_ = 0, told_columns_ = 0;
    std::string path_;
    int door_pid_ = 0;
    unsigned long socket_file_ = 0;  // the socket file's inode
    std::shared_ptr<void> system_;   // as the door's side keeps it
};

}  // namespace pc
