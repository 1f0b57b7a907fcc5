// The door's side of the viewer's socket: any bytes from a viewer that
// attached, read as its keystrokes into the local keyboard. Each input is
// a new viewer (which takes over from the last one); its bytes come in two
// parts, the door taking what has come after each.
//
// The input: the first byte places the split in the rest (its share of
// 256), the rest is what the viewer sends.
//
// Checked: the keystrokes typed are those of the whole 'K' messages (the
// viewer's other messages: 'Z' and four bytes of size; 'I' and 'T', a
// count and that many bytes; any other kind a group of three), in
// order, whatever the split, every one of them however
// many more than the keyboard's 15 (the rest waits in the socket until the
// program has read keys); every one is a keystroke a PC keyboard makes (an
// extended key has a scan code: ASCII 0 with scan code 0 would read as a
// lone 0 and turn the next key into an extended one).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/file_input.h"
#include "fuzz/viewer_socket.h"
#include "pc/keyboard.h"
#include "pc/viewer_port.h"

namespace {

constexpr const char* socket_name = "node1.view";

int attach_viewer() {
    const sockaddr_un address = fuzzing::socket_address(socket_name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    return fd;
}

// What the door must type: the keystrokes of the whole 'K' groups, those
// that make a key.
std::vector<pc::Keystroke> keys_sent(const std::uint8_t* bytes, std::size_t size) {
    std::vector<pc::Keystroke> keys;
    std::size_t at = 0;
    for (;;) {
        std::size_t length = 3;
        if (at < size && bytes[at] == 'Z') length = 5;
        if (at < size && (bytes[at] == 'I' || bytes[at] == 'T'))
            length = at + 1 < size ? 2 + bytes[at + 1] : 2;
        if (at + length > size) break;
        if (bytes[at] == 'K' && !(bytes[at + 1] == 0 && bytes[at + 2] == 0))
            keys.push_back(pc::Keystroke{bytes[at + 1], bytes[at + 2]});
        at += length;
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    std::string reason;
    if (!pc::viewer_port.open(socket_name, reason)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const fuzzing::SplitStream stream = fuzzing::split_stream(data, size);

    pc::keyboard.reset();
    const int viewer = attach_viewer();
    // Each part arrives while the door waits, as a wait lets the next serve
    // look at the sockets.
    fuzzing::send_whole(viewer, stream.bytes, stream.split);
    pc::viewer_port.look_again();
    pc::viewer_port.serve();
    if (!pc::viewer_port.attached()) fuzzing::fail("the viewer was not taken");
    fuzzing::send_whole(viewer, stream.bytes + stream.split, stream.size - stream.split);
    pc::viewer_port.look_again();
    pc::viewer_port.serve();

    std::vector<pc::Keystroke> typed;
    while (pc::keyboard.key_pressed()) typed.push_back(pc::keyboard.read_keystroke());
    for (const pc::Keystroke key : typed)
        if (key.ascii == 0 && key.scan == 0) fuzzing::fail("a keystroke that is no key");
    if (typed != keys_sent(stream.bytes, stream.size))
        fuzzing::fail("the keyboard did not get the viewer's keystrokes");
    ::close(viewer);
    return 0;
}
