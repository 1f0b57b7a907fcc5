// STAKEVIEW, the sysop's view of a running node: it attaches to the node's
// socket in the door's folder, shows the node's local screen with its
// status row live, and sends the keys typed here as the sysop's own (the
// time keys, chat, every hot key); a shell started here with Alt-D runs on
// this terminal until it ends. Ctrl-] detaches and leaves the call
// going. It attaches only to the socket it is named (not through a link)
// and only to a door of its own user, or of anybody when run by root; else
// it says whose the socket is and ends with code 1. On leaving, once the
// terminal is given back, it says on standard output why it left: the
// sysop detached, or the door's call ended (both end with code 0).
//
//   stakeview NODE      the socket node<NODE>.view in the current folder
//   stakeview PATH      the socket at the path
//   stakeview --help    the usage and the keys
#include <cstdio>
#include <string>

#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace {

constexpr std::uint8_t detach_key = 0x1D;  // Ctrl-]

constexpr const char* usage =
    "usage: stakeview NODE | SOCKET-PATH\n"
    "Shows a running node's screen, live, and sends the keys typed here as the\n"
    "sysop's. Run it as the door's user (or root), in the node's folder for NODE.\n"
    "  NODE          the node's number: its socket node<NODE>.view here\n"
    "  SOCKET-PATH   the node's socket by its path\n"
    "Keys (Alt is Meta: Esc and the letter):\n"
    "  Up, Down      two minutes more or less for the caller\n"
    "  Alt-C         chat with the caller; Esc ends it\n"
    "  Alt-H         the help window with every sysop key\n"
    "  Alt-D         a shell on the door's machine, here, while the caller waits\n"
    "  Ctrl-]        detach: stakeview ends and the call goes on\n";

// A node's number has at most nine digits, so it always fits an int; a
// longer run of digits is taken as a path like any other name.
bool is_number(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           text.find_first_not_of("0123456789") == std::string::npos;
}

std::string socket_path(const std::string& argument) {
    if (is_number(argument)) return pc::viewer_socket_name(std::stoi(argument));
    return argument;
}

// How the messages name what is watched: "node 3" for a node's number or
// a socket named as a node's is, else the path.
std::string watched(const std::string& argument) {
    if (is_number(argument)) return "node " + std::to_string(std::stoi(argument));
    const std::string name = argument.substr(argument.find_last_of('/') + 1);
    const std::string number = name.starts_with("node") && name.ends_with(".view")
                                   ? name.substr(4, name.size() - 9)
                                   : std::string();
    return is_number(number) ? "node " + std::to_string(std::stoi(number)) : argument;
}

void write_out(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

// Before it attaches the viewer has nothing to show: the console must not
// take the terminal at the end and draw over what was said.
void draw_nothing() {
    pc::console.leave_terminal_to_line();
}

[[noreturn]] void refuse(const std::string& why) {
    draw_nothing();
    pc::halt_without_screen(why);
}

// An option, as Linux programs take them: --help or -h shows the usage and
// ends; any other is refused with code 1.
[[noreturn]] void take_option(const std::string& option) {
    draw_nothing();
    if (option == "--help" || option == "-h") {
        write_out(usage);
        pc::halt(0);
    }
    pc::say_without_screen(option.starts_with("--")
                               ? "unrecognized option '" + option + "'"
                               : "invalid option -- '" + option.substr(1, 1) + "'");
    std::fputs("Try 'stakeview --help' for more information.\n", stderr);
    pc::halt(1);
}

// Gives the terminal back, then says why the viewer left, and ends.
[[noreturn]] void leave(const std::string& why) {
    pc::console.stop();
    write_out(why + "\n");
    pc::halt(0);
}

void stakeview_main() {
    const std::string argument(pc::param_str(1).view());
    if (argument.empty()) refuse("usage: stakeview NODE | SOCKET-PATH");
    if (argument.size() > 1 && argument[0] == '-') take_option(argument);
    pc::ViewerLink link;
    std::string reason;
    if (!link.connect(socket_path(argument), reason))
        refuse("cannot attach to " + socket_path(argument) + ": " + reason);
    if (!pc::keyboard.has_source())
        pc::halt_without_screen("the viewer needs a terminal on standard input and output");
    pc::screen.set_blink(false);
    for (;;) {
        if (!link.receive()) break;
        if (!link.relay_typed()) leave("detached from " + watched(argument));
        while (!link.relaying() && pc::keyboard.key_pressed()) {
            const pc::Keystroke key = pc::keyboard.read_keystroke();
            if (key.ascii == detach_key) leave("detached from " + watched(argument));
            link.send_key(key);
        }
        pc::console.refresh();
        link.wait();
    }
    leave(watched(argument) + (link.door_ended()
                                   ? ": the call ended"
                                   : ": the door let this viewer go; the call goes on"));
}

}  // namespace

int main(int argc, char** argv) {
    return pc::boot(argc, argv, stakeview_main);
}
