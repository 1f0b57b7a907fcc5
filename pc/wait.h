// Waiting without burning the CPU. Every wait of the PC (a key, a delay, a
// key loop's time slice, a child program, a file lock, the FOSSIL's waits)
// goes through one idle step: it hands the lines' queued output on, then
// blocks until one of the things the wait cares about happens or its time
// is up, and serves the lines' output while it blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc {

// What ends a wait besides its time.
struct WaitFor {
    bool terminal = true;  // input from the sysop's terminal
    bool lines = false;    // input on a line (or its hang-up), and watched descriptors
    bool output = false;   // a line took some of its queued output
    bool signals = true;   // a pending terminating signal: the wait returns at once
    int descriptor = -1;   // input on one more descriptor (a child's pidfd)
    // The hang-up of the sysop's terminal, whose input a child reads.
    bool terminal_hang_up = false;
};

// The idle step: blocks up to ms milliseconds (negative: without limit)
// until something of what or a wake() happens. Only a key loop watches the
// lines: it reads what arrives, whereas a delay or a wait for a local key
// does not, and a line byte left unread would end such a wait again and
// again.
void idle(int ms, const WaitFor& what);
inline void wait_for_event(int ms, bool lines_too = false) {
    idle(ms, WaitFor{.lines = lines_too});
}

// What every wait does first, also a wait that costs no real time (the test
// clock): the lines' queued output is handed on, and the next key check
// looks afresh at what the wait may have found readable: the FOSSIL's next
// status call at the line, the keyboard at the terminal and the viewer's
// socket (pc/look_gate.h).
void before_wait();

// For a wait that costs no real time (the test clock): the PC's device
// threads first do what they would have done meanwhile, so that the bytes
// a far end has sent are in the program's reach and what the program sent
// has gone on to the line.
void settle_devices();

// Ends the current (or the next) idle step at once. Safe from any thread
// and from a signal handler: a device thread calls it when it has news.
void wake();

// A key loop's wait for up to most_slices time slices of 1 ms (negative:
// without limit): shows the screen, blocks until a key, a line byte, a
// signal, a wake or the time is up, and acts on a pending signal. Returns
// how many slices the wait stood for (at least 1), so the loop can count
// them as the empty passes they replace. While a key or a line byte has
// already arrived (in the keyboard buffer, in a line's input queue) it
// does not wait at all, on any clock: a burst of keys is served as fast as
// it came. Other waits, which do not read keys, are not ended by them.
int stand_idle(int most_slices);
// The same for a key loop whose line has no room for its output: the wait
// ends when a line took some, a device woke the PC, a signal came or the
// time is up; input does not end it (the loop is not reading).
int stand_for_output(int most_slices);

// The system's monotonic clock in milliseconds: the real time the idle
// step waits by, whatever clock the PC's programs run on.
std::int64_t steady_ms();

// Output that should be on its way: stalled once none of it has moved for
// output_stall_ms of real time, as when the caller stopped reading or flow
// control never lets go. A wait that ends the program's use of a line
// waits no longer than that for a line that takes nothing.
inline constexpr int output_stall_ms = 5000;
class OutputWatch {
  public:
    explicit OutputWatch(std::size_t left);
    // Whether what is left to send has not fallen for output_stall_ms.
    bool stalled(std::size_t left);
    // How long until stalled, if nothing moves (0 once it is).
    int ms_to_stall() const;

  private:
    std::size_t left_;
    std::int64_t moved_at_ms_;
};

// Descriptors other than the lines whose input ends a wait that watches
// the lines.
void watch_descriptor(int fd);
void unwatch_descriptor(int fd);

// Terminating signals (SIGTERM, SIGINT, SIGHUP) are only noted when they
// arrive; the main flow acts on them at its next wait through the handler
// below, which by default halts with 128 + the signal's number. SIGHUP
// while a line is connected is not an end but a lost carrier: every line
// hangs up (LineDevices::hang_up_all) and the program finds out at its
// next carrier check. A SIGHUP that comes with the hang-up of the sysop's
// terminal is the terminal gone, below, and nothing else.
//
// The sysop's terminal gone (its hang-up noticed by the console, or a
// SIGHUP with it): with a caller on a line the program goes on without a
// console, as headless; without one it ends as by SIGHUP, through the
// terminate handler with SIGHUP's number.
void note_terminal_gone();
void install_signal_handlers();
void restore_signal_handlers();
bool signal_handlers_installed();
bool signal_pending();
// Runs the terminate handler if a signal is pending; called by every wait.
void service_signals();
using TerminateHandler = void (*)(int signal_number);
void set_terminate_handler(TerminateHandler handler);  // nullptr: the default

// For the console: whether the terminal's size changed (SIGWINCH) since the
// last call. The handler is installed with the others.
bool take_window_change();

}  // namespace pc
