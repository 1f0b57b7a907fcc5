// The viewer's side of its socket: any bytes from the door, read as frames
// of the door's screen onto the viewer's own. Each input is a new link to
// a door; its bytes come in two parts, the viewer taking what has come
// after each (and going no further once it has seen that the other end is
// no door).
//
// The input: the first byte places the split in the rest (its share of
// 256), the rest is what the door sends.
//
// Checked, against a reference reading of the whole stream: the viewer
// gives up exactly when, after the whole frames (and a shell's messages:
// 'D' and 'E', 'O' with a count of two bytes and that many bytes), a byte
// is left that starts no message of a door; its screen then holds, cell for cell, what the frames
// drew where they fit on the screen (a frame of 25, 43 or 50 rows that is
// not the screen's switches it to 25 or 50 rows, cleared), and nothing
// anywhere else; the cursor is where the last frame put it when that is on
// the screen; the screen stays 80 columns of 25 or 50 rows, whatever the
// split.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/file_input.h"
#include "fuzz/viewer_socket.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"

namespace {

constexpr const char* socket_name = "door.view";

struct Harness {
    int listening = -1;
};

Harness harness;

void listen_as_door() {
    const sockaddr_un address = fuzzing::socket_address(socket_name);
    harness.listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (harness.listening < 0 ||
        ::bind(harness.listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0 ||
        ::listen(harness.listening, 1) != 0)
        std::abort();
}

// The viewer's screen as the frames must leave it.
struct Picture {
    int rows = 25;
    pc::Cell cells[pc::Screen::max_rows][pc::Screen::max_columns];
    int cursor_row = 1, cursor_column = 1;
    bool door = true;  // the stream holds nothing but frames

    void clear() {
        for (auto& row : cells)
            for (pc::Cell& cell : row) cell = pc::Cell{};
        cursor_row = cursor_column = 1;
    }
};

Picture reference(const std::uint8_t* bytes, std::size_t size) {
    Picture picture;
    picture.clear();
    std::size_t at = 0;
    for (;;) {
        // A shell's start and end, and its output, draw nothing here.
        if (at < size && (bytes[at] == 'D' || bytes[at] == 'E')) {
            ++at;
            continue;
        }
        if (size - at >= 3 && bytes[at] == 'O') {
            const std::size_t message_size = 3 + std::size_t(bytes[at + 1]) * 256 + bytes[at + 2];
            if (size - at < message_size) break;
            at += message_size;
            continue;
        }
        if (!(size - at >= 5 && bytes[at] == 'S')) break;
        const int rows = bytes[at + 1], columns = bytes[at + 2];
        const std::size_t frame_size = 5 + std::size_t(rows) * std::size_t(columns) * 2;
        if (size - at < frame_size) break;
        if ((rows == 25 || rows == 43 || rows == 50) && rows != picture.rows) {
            picture.rows = rows == 25 ? 25 : 50;
            picture.clear();
        }
        for (int r = 0; r < rows && r < picture.rows; ++r) {
            for (int c = 0; c < columns && c < pc::Screen::max_columns; ++c) {
                const std::uint8_t* cell = bytes + at + 5 + (std::size_t(r) * columns + c) * 2;
                picture.cells[r][c] = pc::Cell{cell[0], cell[1]};
            }
        }
        const int row = bytes[at + 3], column = bytes[at + 4];
        if (row >= 1 && row <= picture.rows && column >= 1 && column <= pc::Screen::max_columns) {
            picture.cursor_row = row;
            picture.cursor_column = column;
        }
        at += frame_size;
    }
    picture.door = at == size || bytes[at] == 'S' || bytes[at] == 'O';
    return picture;
}

void check_screen(const Picture& expected) {
    const pc::Screen& screen = pc::screen;
    if (screen.rows() != expected.rows || screen.columns() != pc::Screen::max_columns)
        fuzzing::fail("the screen is not the size the frames gave it");
    for (int r = 1; r <= screen.rows(); ++r) {
        for (int c = 1; c <= screen.columns(); ++c) {
            if (!(screen.cell(r, c) == expected.cells[r - 1][c - 1]))
                fuzzing::fail("a cell is not what the frames drew there");
        }
    }
    if (screen.screen_cursor_row() != expected.cursor_row ||
        screen.screen_cursor_column() != expected.cursor_column)
        fuzzing::fail("the cursor is not where the frames put it");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    listen_as_door();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fuzzing::SplitStream stream = fuzzing::split_stream(data, size);

    pc::screen.reset();
    pc::ViewerLink link;
    std::string reason;
    if (!link.connect(socket_name, reason)) std::abort();
    const int door = ::accept4(harness.listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (door < 0) std::abort();
    fuzzing::send_whole(door, stream.bytes, stream.split);
    bool door_seen = link.receive();
    if (door_seen) {
        fuzzing::send_whole(door, stream.bytes + stream.split, stream.size - stream.split);
        door_seen = link.receive();
    }
    ::close(door);
    ::close(link.descriptor());

    const Picture expected = reference(stream.bytes, stream.size);
    if (door_seen != expected.door) fuzzing::fail("the viewer took other bytes for a door's");
    check_screen(expected);
    return 0;
}
