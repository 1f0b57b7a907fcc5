// Waiting and signals. Every wait of the PC ends up in one poll() over the
// terminal's input, the lines, the descriptors a wait names and a pipe that
// the signal handlers and wake() write to, so a signal ends a wait at once
// and an idle program sleeps. Terminating signals are only noted in the
// handler; the main flow acts on them in service_signals() (pc/wait.cpp),
// where halting is safe.
#include "pc/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "pc/com/line_device.h"
#include "pc/console.h"
#include "pc/wait_system.h"

namespace pc {

namespace {

constexpr int terminating_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The system side's record: the wake pipe and the actions the handlers
// replaced. The signal handlers touch only the pipe's write end (and the
// shared record's atomic fields).
struct Signals {
    int wake_read = -1;
    int wake_write = -1;
    bool installed = false;
    struct Saved {
        int number;
        struct sigaction action;
    };
    std::vector<Saved> saved;
};

Signals signals;

std::once_flag wake_pipe_made;

void make_wake_pipe() {
    std::call_once(wake_pipe_made, [] {
        int ends[2];
        if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
            signals.wake_read = ends[0];
            signals.wake_write = ends[1];
        }
    });
}

// Only write(2): this runs in signal handlers and other threads.
void write_wake() {
    if (signals.wake_write >= 0) {
        char byte = 1;
        ssize_t ignored = write(signals.wake_write, &byte, 1);
        (void)ignored;  // a full pipe already wakes the wait
    }
}

void drain_wake_pipe() {
    if (signals.wake_read < 0) return;
    char bytes[64];
    while (read(signals.wake_read, bytes, sizeof bytes) > 0) {
    }
}

void note_window_change(int) {
    int saved_errno = errno;
    waiting.window_changed = 1;
    write_wake();
    errno = saved_errno;
}

// A crash: the terminal is put back, then the signal is raised again. The
// action was reset to the default on entry (SA_RESETHAND), so the process
// ends with the signal once the handler returns and unblocks it.
void crash(int number) {
    console.emergency_restore();
    line_devices.restore_now();
    raise(number);
}

void install(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    Signals::Saved saved{number, {}};
    if (sigaction(number, &action, &saved.action) == 0) signals.saved.push_back(saved);
}

}  // namespace

std::int64_t steady_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

namespace {

using Source = WaitSource;

struct Watch {
    std::vector<pollfd> fds;
    std::vector<Source> sources;
    std::vector<int> ports;
    void add(const WaitItem& item) {
        short events = POLLIN;
        if (item.source == Source::line_output) events = POLLOUT;
        if (item.source == Source::terminal_hang_up) events = 0;
        if (item.source == Source::viewer) events = item.viewer_events;
        fds.push_back({item.descriptor, events, 0});
        sources.push_back(item.source);
        ports.push_back(item.port);
    }
};

Watch watch_for(const WaitFor& what) {
    Watch w;
    for (const WaitItem& item : wait_items(what, signals.wake_read)) w.add(item);
    return w;
}

// Acts on what one poll() found; true when it ends the wait.
bool serve(const Watch& w, const WaitFor& what) {
    bool ends = false;
    for (std::size_t i = 0; i < w.fds.size(); ++i) {
        short got = w.fds[i].revents;
        if (got == 0) continue;
        bool failed = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        ends = serve_source(w.sources[i], w.ports[i], failed, what) || ends;
    }
    return ends;
}

}  // namespace

void idle(int ms, const WaitFor& what) {
    make_wake_pipe();
    if (!idle_starts(what)) return;
    std::int64_t deadline = ms < 0 ? -1 : steady_ms() + ms;
    for (;;) {
        Watch w = watch_for(what);
        int timeout = -1;
        if (deadline >= 0)
            timeout = static_cast<int>(std::max<std::int64_t>(0, deadline - steady_ms()));
        // Time up, or EINTR: a signal, which its caller looks at.
        if (poll(w.fds.data(), w.fds.size(), timeout) <= 0) return;
        if (serve(w, what)) return;
        // Only output moved on: the wait goes on for its time.
        if (deadline >= 0 && steady_ms() >= deadline) return;
    }
}

void wake() {
    make_wake_pipe();
    write_wake();
}

void raise_wake() {
    write_wake();
}

void clear_wake() {
    drain_wake_pipe();
}

void install_signal_handlers() {
    if (signals.installed) return;
    make_wake_pipe();
    waiting.pending_signal = 0;
    for (int number : terminating_signals) install(number, note_terminating_signal, SA_RESTART);
    for (int number : crash_signals) install(number, crash, SA_RESETHAND);
    install(SIGWINCH, note_window_change, SA_RESTART);
    signals.installed = true;
}

void restore_signal_handlers() {
    if (!signals.installed) return;
    for (auto it = signals.saved.rbegin(); it != signals.saved.rend(); ++it)
        sigaction(it->number, &it->action, nullptr);
    signals.saved.clear();
    // The wake pipe stays: device threads may still wake the PC.
    signals.installed = false;
}

bool signal_handlers_installed() {
    return signals.installed;
}

}  // namespace pc
