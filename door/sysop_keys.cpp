// The sysop's hot keys. Only keys typed at the sysop's own keyboard reach
// them: the key wait hands over local extended keys, and nothing the
// caller's line delivers is ever looked up here.
#include "door/sysop_keys.h"

#include "door/chat.h"
#include "door/help_window.h"
#include "door/output.h"
#include "door/shell.h"
#include "door/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace door {

namespace {

void drop_to_dos() {
    write_line("");
    write_line("Sysop dropping to Dos, please stand-by....");
    dos_shell();
}

void add_time() {
    state.time_adjust = static_cast<std::int16_t>(state.time_adjust + 2);
}

void take_time() {
    state.time_adjust = static_cast<std::int16_t>(state.time_adjust - 2);
}

void toggle_filter() {
    state.filter_on = !state.filter_on;
}

// Takes one keystroke from the sysop's keyboard and shows nothing. The
// whole keystroke is taken: the scan code of an extended key left behind
// would come next as a typed letter. Nothing else is served meanwhile, so
// the wait lasts only while a key can still come: at a door without a
// terminal of its own, the viewer's detaching ends it, and the caller is
// looked after again.
void system_info() {
    pc::keyboard.await_keystroke();
    if (state.local_mode) state.caller_baud = 0;
}

void use_system() {
    write_line("");
    write_line("Sysop using system, please stand-by....");
    pc::screen.clear_window();
    help_window();
}

struct HotKey {
    std::uint8_t scan;
    void (*action)();
    bool delivered;  // the key goes on to the program afterwards
};

constexpr HotKey hot_keys[] = {
    {32, drop_to_dos, false},  // Alt-D
    {46, sysop_chat, false},   // Alt-C
    {pc::scan::up, add_time, false}, {pc::scan::down, take_time, false},
    {33, toggle_filter, true},  // Alt-F, delivered as '!'
    {23, system_info, false},   // Alt-I
    {35, use_system, false},    // Alt-H
};

}  // namespace

std::uint8_t hot_key(std::uint8_t scan) {
    for (const HotKey& key : hot_keys) {
        if (key.scan != scan) continue;
        key.action();
        return key.delivered ? scan : 0;
    }
    return scan;
}

}  // namespace door
