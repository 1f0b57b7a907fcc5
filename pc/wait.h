// Waiting without burning the CPU. One place blocks for the whole PC: until
// the sysop's terminal has input, a watched line descriptor is readable, a
// terminating signal arrived, or the time is up.
#pragma once

namespace pc {

// Blocks up to ms milliseconds (negative: without limit) for an event: the
// terminal's input or a signal, and with lines_too a watched line's input.
// Returns at once when a terminating signal is pending. Only a key loop's
// time slice watches the lines: it reads what arrives, whereas a delay or a
// wait for a local key does not, and a line byte left unread would end
// such a wait again and again.
void wait_for_event(int ms, bool lines_too = false);

// Line descriptors (a serial tty, a pty, a socket) whose input ends a wait.
void watch_descriptor(int fd);
void unwatch_descriptor(int fd);

// Terminating signals (SIGTERM, SIGINT, SIGHUP) are only noted when they
// arrive; the main flow acts on them at its next wait through the handler
// below, which by default halts with 128 + the signal's number.
void install_signal_handlers();
void restore_signal_handlers();
bool signal_pending();
// Runs the terminate handler if a signal is pending; called by every wait.
void service_signals();
using TerminateHandler = void (*)(int signal_number);
void set_terminate_handler(TerminateHandler handler);  // nullptr: the default

// For the console: whether the terminal's size changed (SIGWINCH) since the
// last call. The handler is installed with the others.
bool take_window_change();

}  // namespace pc
