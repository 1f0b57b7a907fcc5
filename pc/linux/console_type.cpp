// Choosing the terminal description: TERM, or a common one when TERM is
// unset or names a type this machine has no description of.
#include "pc/console_type.h"

#include <curses.h>
#include <term.h>

#include <cstdlib>

namespace pc {

namespace {

// Whether terminfo has a description of the type. It is loaded only to
// see that it exists and freed again; nothing is written to the terminal.
bool known(const char* type) {
    int error = 0;
    TERMINAL* before = cur_term;
    if (setupterm(type, 1, &error) != OK) return false;
    TERMINAL* loaded = set_curterm(before);
    del_curterm(loaded);
    return true;
}

}  // namespace

TerminalType choose_terminal_type() {
    const char* term = std::getenv("TERM");
    const bool set = term != nullptr && *term != '\0';
    if (set && known(term)) return {term, ""};
    TerminalType chosen;
    chosen.fallback_reason =
        set ? "the terminal type \"" + std::string(term) + "\" is unknown here" : "TERM is not set";
    for (const char* common : {"xterm-256color", "vt100", "ansi"}) {
        if (known(common)) {
            chosen.name = common;
            break;
        }
    }
    return chosen;
}

}  // namespace pc
