// What every system's wait shares: the terminating signals noted when they
// come and acted on at the main flow's next wait, the key loops' stands,
// the descriptors a wait watches besides the lines, and the watch on
// output that should be moving. The idle step itself, and how a signal
// reaches the process, are the system's (pc/linux/wait.cpp).
#include "pc/wait.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "pc/clock.h"
#include "pc/com/line_device.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/viewer_port.h"
#include "pc/wait_system.h"

namespace pc {

Waiting waiting;

// SIGTERM, SIGINT, SIGHUP: noted for the main flow. The same one again
// while the first is still unserviced means the program does not reach a
// wait any more: the terminal is put back and the process ends here. A
// different one meanwhile changes nothing, as the end is already due: a
// BBS or socat that closes a call sends SIGTERM, and the hang-up of the
// door's terminal follows at once.
void note_terminating_signal(int number) {
    int saved_errno = errno;
    if (waiting.pending_signal == number) {
        console.emergency_restore();
        line_devices.restore_now();
        std::_Exit(128 + number);
    }
    if (waiting.pending_signal != 0) {
        errno = saved_errno;
        return;
    }
    waiting.pending_signal = number;
    raise_wake();
    errno = saved_errno;
}

std::vector<WaitItem> wait_items(const WaitFor& what, int wake) {
    std::vector<WaitItem> items;
    auto add = [&items](int descriptor, WaitSource source, int port = -1, short events = 0) {
        if (descriptor >= 0) items.push_back({descriptor, source, port, events});
    };
    if (what.terminal) add(console.input_descriptor(), WaitSource::terminal);
    int in = -1, out = -1;
    if (what.terminal_hang_up && console.child_descriptors(in, out))
        add(in, WaitSource::terminal_hang_up);
    // The sysop's keys from an attached viewer come as the terminal's do;
    // a shell relayed to the viewer is served by every wait while it runs.
    if (what.terminal || viewer_port.relaying()) {
        int viewer[2];
        short events[2];
        const int count = viewer_port.descriptors(viewer, events, 2);
        for (int i = 0; i < count; ++i) add(viewer[i], WaitSource::viewer, -1, events[i]);
    }
    add(wake, WaitSource::wake);
    add(what.descriptor, WaitSource::descriptor);
    int fds[line_port_count];
    int ports[line_port_count];
    if (what.lines) {
        std::lock_guard<std::mutex> lock(waiting.watched_lock);
        for (int fd : waiting.watched) add(fd, WaitSource::watched);
        const int count = line_devices.input_descriptors(fds, ports, line_port_count);
        for (int i = 0; i < count; ++i) add(fds[i], WaitSource::line_input, ports[i]);
    }
    const int count = line_devices.output_descriptors(fds, ports, line_port_count);
    for (int i = 0; i < count; ++i) add(fds[i], WaitSource::line_output, ports[i]);
    return items;
}

void before_wait() {
    line_devices.before_wait();
    console.look_again();
    viewer_port.look_again();
}

bool serve_source(WaitSource source, int port, bool failed, const WaitFor& what) {
    switch (source) {
        case WaitSource::wake:
            clear_wake();
            return true;
        case WaitSource::terminal:
        case WaitSource::terminal_hang_up:
            // A terminal that hung up would wake every wait from now on.
            if (failed) console.input_lost();
            return true;
        case WaitSource::viewer:
            // The wait said so: the viewer's port is looked at now.
            viewer_port.look_again();
            viewer_port.serve();
            return true;
        case WaitSource::line_input:
            // A hang-up is learnt now, so that the line stops waking.
            if (failed) line_devices.look(port);
            return true;
        case WaitSource::line_output:
            line_devices.hand_on(port);
            return what.output;
        case WaitSource::descriptor:
        case WaitSource::watched:
            return true;
    }
    return true;
}

bool idle_starts(const WaitFor& what) {
    if (what.signals && (waiting.pending_signal != 0 || waiting.terminal_gone)) return false;
    before_wait();
    return !(what.lines && line_devices.any_input_waiting());
}

void settle_devices() {
    line_devices.catch_up_claims();
}

namespace {

// A key loop's wait: the screen shown, then the clock's kind of wait, and
// a signal that came meanwhile acted on.
int stand(int (Clock::*slices_of)(int), int most_slices) {
    console.refresh();
    int slices = (clock().*slices_of)(most_slices);
    service_signals();
    return slices;
}

}  // namespace

int stand_idle(int most_slices) {
    // What the PC has already gathered wakes no poll, and a test clock's
    // pass would cost time: the loop takes it at once.
    if (keyboard.waiting() > 0 || line_devices.any_input_waiting()) {
        service_signals();
        return 1;
    }
    return stand(&Clock::idle_slices, most_slices);
}

int stand_for_output(int most_slices) {
    return stand(&Clock::output_slices, most_slices);
}

OutputWatch::OutputWatch(std::size_t left) : left_(left), moved_at_ms_(steady_ms()) {}

bool OutputWatch::stalled(std::size_t left) {
    if (left < left_) {
        left_ = left;
        moved_at_ms_ = steady_ms();
        return false;
    }
    left_ = left;
    return ms_to_stall() == 0;
}

int OutputWatch::ms_to_stall() const {
    return static_cast<int>(
        std::clamp<std::int64_t>(moved_at_ms_ + output_stall_ms - steady_ms(), 0, output_stall_ms));
}

void watch_descriptor(int fd) {
    std::lock_guard<std::mutex> lock(waiting.watched_lock);
    if (std::find(waiting.watched.begin(), waiting.watched.end(), fd) == waiting.watched.end())
        waiting.watched.push_back(fd);
}

void unwatch_descriptor(int fd) {
    std::lock_guard<std::mutex> lock(waiting.watched_lock);
    std::erase(waiting.watched, fd);
}

bool signal_pending() {
    return waiting.pending_signal != 0;
}

void note_terminal_gone() {
    waiting.terminal_gone = true;
    raise_wake();
}

namespace {

void default_terminate(int number) {
    halt(128 + number);
}

void terminate(int number) {
    TerminateHandler handler =
        waiting.terminate_handler ? waiting.terminate_handler : default_terminate;
    handler(number);
}

// The sysop's terminal has gone: a caller on a line plays on without it,
// unless the process cannot outlive the terminal.
void act_on_terminal_gone() {
    waiting.terminal_gone = false;
    console.lose_terminal();
    if (!line_devices.any_attached()) {
        terminate(hang_up_signal);
    } else if (waiting.terminal_takes_process) {
        line_devices.hang_up_all();
    }
}

}  // namespace

void service_signals() {
    if (waiting.terminal_gone) act_on_terminal_gone();
    int number = waiting.pending_signal;
    if (number == 0) return;
    // Cleared first: a signal arriving while the handler ends the program
    // is noted again instead of cutting the exit chain short.
    waiting.pending_signal = 0;
    clear_wake();
    // A hang-up of the sysop's terminal (also one seen before its signal
    // came) ends the console, not the call.
    if (number == hang_up_signal && (console.gone() || console.hung_up())) {
        act_on_terminal_gone();
        return;
    }
    // A hang-up while a caller is on a line is that caller gone: the lines
    // lose their carrier and the program goes on to notice it, as it would
    // a modem's dropped carrier detect.
    if (number == hang_up_signal && line_devices.hang_up_all()) return;
    terminate(number);
}

void set_terminate_handler(TerminateHandler handler) {
    waiting.terminate_handler = handler;
}

bool take_window_change() {
    if (waiting.window_changed == 0) return false;
    waiting.window_changed = 0;
    return true;
}

}  // namespace pc
