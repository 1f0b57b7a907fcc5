// STAKEVIEW, the sysop's view of a running node: it attaches to the node's
// socket in the door's folder, shows the node's local screen with its
// status row live, and sends the keys typed here as the sysop's own (the
// time keys, chat, every hot key). Ctrl-] detaches and leaves the call
// going. It attaches only to the socket it is named (not through a link)
// and only to a door of its own user, or of anybody when run by root; else
// it says whose the socket is and ends with code 1.
//
//   stakeview NODE      the socket node<NODE>.view in the current folder
//   stakeview PATH      the socket at the path
#include <string>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace {

constexpr std::uint8_t detach_key = 0x1D;  // Ctrl-]

std::string socket_path(const std::string& argument) {
    if (!argument.empty() && argument.find_first_not_of("0123456789") == std::string::npos)
        return pc::viewer_socket_name(std::stoi(argument));
    return argument;
}

void stakeview_main() {
    const std::string argument(pc::param_str(1).view());
    if (argument.empty()) pc::halt_without_screen("usage: stakeview NODE | SOCKET-PATH");
    pc::ViewerLink link;
    std::string reason;
    if (!link.connect(socket_path(argument), reason))
        pc::halt_without_screen("cannot attach to " + socket_path(argument) + ": " + reason);
    if (!pc::keyboard.has_source())
        pc::halt_without_screen("the viewer needs a terminal on standard input and output");
    pc::screen.set_blink(false);
    for (;;) {
        if (!link.receive()) break;
        while (pc::keyboard.key_pressed()) {
            const pc::Keystroke key = pc::keyboard.read_keystroke();
            if (key.ascii == detach_key) pc::halt(0);
            link.send_key(key);
        }
        pc::console.refresh();
        pc::idle(-1, pc::WaitFor{.descriptor = link.descriptor()});
    }
    pc::halt(0);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::boot(argc, argv, stakeview_main);
}
