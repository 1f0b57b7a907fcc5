// What the waiting piece's shared part (pc/wait.cpp: the signals noted and
// acted on, the key loops' stands, the output watch) and each system's side
// (the idle step and how signals reach the process) hand each other.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pc/wait.h"

namespace pc {

// The terminating signals by the numbers the exit codes carry (128 + the
// number) on every system.
inline constexpr int hang_up_signal = 1;
inline constexpr int interrupt_signal = 2;
inline constexpr int terminate_signal = 15;

// The waiting piece's single record. A signal handler (or the thread that
// tells of a console event) touches only the atomic fields and the wake.
struct Waiting {
    std::atomic<int> pending_signal = 0;
    std::atomic<int> window_changed = 0;
    std::atomic<bool> terminal_gone = false;  // noted, not yet acted on
    // The system ends the process soon after the terminal goes (a closed
    // console window): a caller on a line then loses the call as by a
    // dropped carrier, so that the program ends through its exit chain
    // before that.
    std::atomic<bool> terminal_takes_process = false;
    TerminateHandler terminate_handler = nullptr;
    std::mutex watched_lock;
    std::vector<int> watched;
};

extern Waiting waiting;

// A terminating signal noted for the main flow, from a signal handler or
// another thread.
void note_terminating_signal(int number);

// What each descriptor of one wait stands for, and how the wait lists
// them: the same on every system, in this order.
enum class WaitSource : std::uint8_t {
    terminal,
    terminal_hang_up,  // the hang-up of the terminal whose input a child reads
    viewer,
    wake,
    descriptor,
    watched,
    line_input,
    line_output
};
struct WaitItem {
    int descriptor;
    WaitSource source;
    int port = -1;            // a line's
    short viewer_events = 0;  // what the viewer's port asks to be told of
};
// Everything a wait for `what` watches, the system's wake among it (none
// when wake is negative).
std::vector<WaitItem> wait_items(const WaitFor& what, int wake);

// Acts on a source the system's wait found ready (failed: reporting a
// hang-up or an error); true when that ends the wait.
bool serve_source(WaitSource source, int port, bool failed, const WaitFor& what);

// What every idle step does before it blocks: the lines' output handed on
// and the next looks due. False when it is not to block at all: a signal
// waits to be acted on, or input already gathered from a line (which no
// system's wait would report) waits to be taken.
bool idle_starts(const WaitFor& what);

// The system side's wake: sets it (safe in a signal handler and from any
// thread), and takes back every wake given so far.
void raise_wake();
void clear_wake();

}  // namespace pc
