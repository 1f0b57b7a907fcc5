// Which terminal description the console drives the sysop's terminal with.
// Kept apart from the console because the terminfo header's capability
// names (lines, columns, ...) are macros that clash with ordinary names.
#pragma once

#include <string>

namespace pc {

struct TerminalType {
    std::string name;  // empty: none this machine knows
    // Why TERM's own type is not used; empty when it is.
    std::string fallback_reason;
};

// TERM's type when this machine's terminfo knows it; otherwise the first
// known of xterm-256color, vt100 and ansi.
TerminalType choose_terminal_type();

}  // namespace pc
