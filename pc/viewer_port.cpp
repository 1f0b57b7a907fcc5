// The viewer's messages, whatever carries them: the door's frames of the
// screen out and the viewer's keystrokes in, and the viewer showing those
// frames. The socket itself is the system's side (linux/, windows/).
#include "pc/viewer_port.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "pc/console.h"
#include "pc/screen.h"
#include "pc/wait.h"

namespace pc {

ViewerPort viewer_port;

namespace {

// The screen as the door sends it: 'S', its size, the cursor, the cells.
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

std::string two_bytes(int number) {
    return {static_cast<char>((number >> 8) & 0xFF), static_cast<char>(number & 0xFF)};
}

}  // namespace

std::string viewer_socket_name(int node) {
    return "node" + std::to_string(node) + ".view";
}

// ---------------------------------------------------------------------------
// The door's side

void ViewerPort::drop_viewer() {
    hang_up_viewer();
    input_.clear();
    last_frame_.clear();
    to_viewer_.clear();
    viewer_term_.clear();
    hang_up_shell();
}

void ViewerPort::serve() {
    if (!is_open() || !look_gate_.take()) return;
    // A viewer that comes while a shell runs at the attached one waits its
    // turn: taking over would hang up the sysop's shell.
    if (!relaying()) take_newest_viewer();
    if (!attached()) return;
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
    while (attached() && keyboard.takes_keys()) {
        char bytes[3 * Keyboard::capacity + 260];
        std::size_t want = 3 * static_cast<std::size_t>(keyboard.room());
        want = std::max(want, missing_of(input_));
        const std::ptrdiff_t n = read_viewer(bytes, std::min(want, sizeof bytes));
        if (n == 0) return;
        if (n < 0) {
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
    while (attached()) {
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
                if (relaying()) size_shell_terminal();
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
    if (attached()) input_.erase(0, used);
}

void ViewerPort::show() {
    serve();
    if (!attached() || relaying()) return;
    std::vector<std::uint8_t> frame = frame_of_screen();
    if (frame == last_frame_) return;
    if (send_frame(frame)) last_frame_ = std::move(frame);
}

// ---------------------------------------------------------------------------
// The viewer's side

bool ViewerLink::receive() {
    if (fd_ < 0) return false;
    std::uint8_t bytes[8192];
    for (;;) {
        const std::ptrdiff_t n = read_door(bytes, sizeof bytes);
        if (n == 0) break;
        if (n < 0) {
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
        send_to_door(message);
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
    send_to_door("Z" + two_bytes(rows) + two_bytes(columns));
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
    send_to_door(message);
}

void ViewerLink::send_key(Keystroke key) {
    if (fd_ < 0) return;
    const char bytes[3] = {'K', static_cast<char>(key.ascii), static_cast<char>(key.scan)};
    send_to_door(std::string_view(bytes, sizeof bytes));
}

}  // namespace pc
