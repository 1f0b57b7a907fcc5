// Waiting and console events. Every wait of the PC ends up in one
// WaitForMultipleObjects over the console's input, the lines' events, the
// handles a wait names and a wake event that wake() and the console's
// control handler set, so a Ctrl-C ends a wait at once and an idle program
// sleeps. The control handler runs on a thread of its own: it only notes
// what happened, by the numbers of the signals that mean the same on other
// systems; the main flow acts on it in service_signals() (pc/wait.cpp),
// where halting is safe.
#include "pc/wait.h"

#include <windows.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "pc/wait_system.h"
#include "pc/windows/handles.h"

namespace pc {

namespace {

// How long the control handler holds back the end Windows makes of the
// process once the console window closes or the session ends: long enough
// for the exit chain, and less than the five seconds Windows grants.
constexpr DWORD exit_chain_grace_ms = 4500;

// The system side's record.
struct Signals {
    HANDLE wake = nullptr;   // manual-reset: set until a wait takes it
    HANDLE ended = nullptr;  // set once the main flow has run its exit chain
    bool installed = false;
    bool end_noted_at_exit = false;
};

Signals signals;

std::once_flag events_made;

void make_events() {
    std::call_once(events_made, [] {
        signals.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        signals.ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    });
}

void note_main_flow_ended() {
    SetEvent(signals.ended);
}

// Ctrl-C and Ctrl-Break are the sysop's interrupt; a closed console window
// is the terminal gone; the end of the session is the system's terminate.
// For the last two Windows ends the process as soon as the handler
// returns: it waits (not for ever) for the main flow to act on the note
// and run its exit chain. A caller on a line cannot play on without the
// console then, and loses the call instead.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            note_terminating_signal(interrupt_signal);
            return TRUE;
        case CTRL_CLOSE_EVENT:
            waiting.terminal_takes_process = true;
            note_terminal_gone();
            break;
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            note_terminating_signal(terminate_signal);
            break;
        default:
            return FALSE;
    }
    WaitForSingleObject(signals.ended, exit_chain_grace_ms);
    return TRUE;
}

// The C run-time's signals (raise() within the process, and its own
// Ctrl-C where the console's handler does not take it): noted as on Linux.
// The run-time puts the default action back before each call, so the
// handler is set again first.
void on_c_signal(int number) {
    std::signal(number, on_c_signal);
    note_terminating_signal(number);
}

}  // namespace

std::int64_t steady_ms() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::int64_t ticks = now.QuadPart;
    return ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
}

namespace {

using Source = WaitSource;

// The handles of one wait, each once (WaitForMultipleObjects refuses a
// handle twice), with every source that named it.
struct Watch {
    struct Entry {
        std::size_t handle;  // index into handles
        Source source;
        int port;
    };
    std::vector<HANDLE> handles;
    std::vector<Entry> entries;
    void add(int descriptor, Source source, int port) {
        const HANDLE handle = windows::handle_of(descriptor);
        auto at = std::find(handles.begin(), handles.end(), handle);
        if (at == handles.end()) at = handles.insert(handles.end(), handle);
        entries.push_back({static_cast<std::size_t>(at - handles.begin()), source, port});
    }
};

Watch watch_for(const WaitFor& what) {
    Watch w;
    for (const WaitItem& item : wait_items(what, windows::int_of(signals.wake)))
        w.add(item.descriptor, item.source, item.port);
    return w;
}

// Acts on one signalled handle's sources; true when that ends the wait.
bool serve(const Watch& w, std::size_t handle, const WaitFor& what) {
    bool ends = false;
    for (const Watch::Entry& entry : w.entries) {
        if (entry.handle != handle) continue;
        // A line's event is taken in by a look every time (which a hang-up
        // is not told apart from), so that it stops being set.
        const bool failed = entry.source == Source::line_input;
        ends = serve_source(entry.source, entry.port, failed, what) || ends;
    }
    return ends;
}

bool signalled(HANDLE handle) {
    return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

// Blocks on the handles up to timeout ms (INFINITE: without limit) and
// serves those that are set; true when the wait ends. A wait takes at most
// MAXIMUM_WAIT_OBJECTS handles: beyond that (a great many lines or
// watched handles) it blocks on the first ones in slices of
// overflow_slice_ms and looks at the others after each slice.
bool wait_once(const Watch& w, DWORD timeout, const WaitFor& what, bool& timed_out) {
    constexpr DWORD overflow_slice_ms = 10;
    const std::size_t count = std::min<std::size_t>(w.handles.size(), MAXIMUM_WAIT_OBJECTS);
    const bool overflow = w.handles.size() > count;
    if (overflow) timeout = std::min(timeout, overflow_slice_ms);
    const DWORD got =
        WaitForMultipleObjects(static_cast<DWORD>(count), w.handles.data(), FALSE, timeout);
    timed_out = got == WAIT_TIMEOUT && !overflow;
    if (got == WAIT_FAILED) {
        timed_out = true;
        return true;
    }
    std::size_t first = w.handles.size();
    if (got >= WAIT_OBJECT_0 && got < WAIT_OBJECT_0 + count) first = got - WAIT_OBJECT_0;
    if (got >= WAIT_ABANDONED_0 && got < WAIT_ABANDONED_0 + count) first = got - WAIT_ABANDONED_0;
    bool ends = false;
    // The first one set was taken by the wait; the others are looked at,
    // as a poll reports every descriptor that is ready.
    for (std::size_t i = overflow ? 0 : first; i < w.handles.size(); ++i)
        if (i == first || signalled(w.handles[i])) ends = serve(w, i, what) || ends;
    return ends;
}

}  // namespace

void idle(int ms, const WaitFor& what) {
    make_events();
    if (!idle_starts(what)) return;
    const std::int64_t deadline = ms < 0 ? -1 : steady_ms() + ms;
    for (;;) {
        const Watch w = watch_for(what);
        DWORD timeout = INFINITE;
        if (deadline >= 0)
            timeout = static_cast<DWORD>(std::max<std::int64_t>(0, deadline - steady_ms()));
        bool timed_out = false;
        if (wait_once(w, timeout, what, timed_out) || timed_out) return;
        // Only output moved on: the wait goes on for its time.
        if (deadline >= 0 && steady_ms() >= deadline) return;
    }
}

void wake() {
    make_events();
    SetEvent(signals.wake);
}

void raise_wake() {
    if (signals.wake != nullptr) SetEvent(signals.wake);
}

void clear_wake() {
    if (signals.wake != nullptr) ResetEvent(signals.wake);
}

void install_signal_handlers() {
    if (signals.installed) return;
    make_events();
    waiting.pending_signal = 0;
    ResetEvent(signals.ended);
    SetConsoleCtrlHandler(on_console_event, TRUE);
    std::signal(SIGTERM, on_c_signal);
    std::signal(SIGINT, on_c_signal);
    if (!signals.end_noted_at_exit) {
        std::atexit(note_main_flow_ended);
        signals.end_noted_at_exit = true;
    }
    signals.installed = true;
}

void restore_signal_handlers() {
    if (!signals.installed) return;
    SetConsoleCtrlHandler(on_console_event, FALSE);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    // The events stay: device threads may still wake the PC.
    signals.installed = false;
}

bool signal_handlers_installed() {
    return signals.installed;
}

}  // namespace pc
