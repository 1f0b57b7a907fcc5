// The sysop's shell. The caller's line is closed while the command
// interpreter runs, so that nothing the sysop does there can reach it, and
// opened again afterwards at the rate the start-up chose. The interpreter
// runs where the sysop who asked for it sits: at the door's own terminal,
// or, asked for from an attached viewer, on a terminal the viewer shows. A
// door without a terminal of its own (headless, for instance because its
// standard input and output are the caller's line) runs nothing for a key
// that did not come from a viewer. Nothing is shown when no interpreter is
// named or it cannot be started: the shell just returns.
#include "door/shell.h"

#include <optional>
#include <string>

#include "door/exit.h"
#include "door/state.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "serial/line.h"

namespace door {

namespace {

void close_line() {
    if (state.local_mode || !state.line_up) return;
    state.line_up = false;
    serial::line_flush();
    serial::line_close();
}

// The terminal of the sysop whose key asked for the shell: the viewer's,
// while it is attached, when the key came from there.
std::optional<pc::ChildTerminal> sysops_terminal() {
    if (pc::keyboard.last_source() == pc::KeySource::viewer && pc::viewer_port.attached())
        return pc::ChildTerminal::viewer;
    if (pc::console.active()) return pc::ChildTerminal::console;
    return std::nullopt;
}

void run_interpreter() {
    const std::optional<pc::ChildTerminal> where = sysops_terminal();
    if (!where) return;
    const std::optional<std::string> comspec = pc::get_env("COMSPEC");
    if (comspec) pc::exec_program(*comspec, {}, *where);
}

// A failed re-open leaves line_up false, so a later shell does not close
// the line again; the line calls go on to the port all the same, and the
// end of the call closes it down as any other.
void reopen_line() {
    if (state.local_mode) return;
    state.line_up = serial::line_open(state.internal_driver, state.line_port);
    state.line_on_bios = !state.line_up;
    if (!state.line_up)
        pc::screen.write_line("Somebody stole the Fossil driver! Switching to BIOS comm.");
    serial::line_set_rate(state.locked_baud != 0 ? state.locked_baud : state.caller_baud);
}

}  // namespace

void dos_shell() {
    close_line();
    run_interpreter();
    reopen_line();
    check_carrier();
}

}  // namespace door
