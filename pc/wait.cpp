// Waiting and signals. Every wait of the PC ends up in one poll() over the
// terminal's input, the watched line descriptors and a pipe that the signal
// handlers write to, so a signal ends a wait at once and an idle program
// sleeps. Terminating signals are only noted in the handler; the main flow
// acts on them in service_signals(), where halting is safe.
#include "pc/wait.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include "pc/console.h"
#include "pc/dos.h"

namespace pc {

namespace {

constexpr int terminating_signals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

// The waiting piece's single record. The signal handlers touch only the
// sig_atomic_t fields and the pipe's write end.
struct Waiting {
    volatile sig_atomic_t pending_signal = 0;
    volatile sig_atomic_t window_changed = 0;
    int wake_read = -1;
    int wake_write = -1;
    bool installed = false;
    TerminateHandler terminate_handler = nullptr;
    std::mutex watched_lock;
    std::vector<int> watched;
    struct Saved {
        int number;
        struct sigaction action;
    };
    std::vector<Saved> saved;
};

Waiting waiting;

void wake() {
    if (waiting.wake_write >= 0) {
        char byte = 1;
        ssize_t ignored = write(waiting.wake_write, &byte, 1);
        (void)ignored;  // a full pipe already wakes the wait
    }
}

void drain_wake_pipe() {
    if (waiting.wake_read < 0) return;
    char bytes[64];
    while (read(waiting.wake_read, bytes, sizeof bytes) > 0) {
    }
}

// SIGTERM, SIGINT, SIGHUP: noted for the main flow. A second one while the
// first is still unserviced means the program does not reach a wait any
// more: the terminal is put back and the process ends here.
void note_terminating_signal(int number) {
    int saved_errno = errno;
    if (waiting.pending_signal != 0) {
        console.emergency_restore();
        _exit(128 + number);
    }
    waiting.pending_signal = number;
    wake();
    errno = saved_errno;
}

void note_window_change(int) {
    int saved_errno = errno;
    waiting.window_changed = 1;
    wake();
    errno = saved_errno;
}

// A crash: the terminal is put back, then the signal is raised again. The
// action was reset to the default on entry (SA_RESETHAND), so the process
// ends with the signal once the handler returns and unblocks it.
void crash(int number) {
    console.emergency_restore();
    raise(number);
}

void install(int number, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    Waiting::Saved saved{number, {}};
    if (sigaction(number, &action, &saved.action) == 0) waiting.saved.push_back(saved);
}

void default_terminate(int number) {
    halt(128 + number);
}

}  // namespace

void wait_for_event(int ms, bool lines_too) {
    if (waiting.pending_signal != 0) return;
    std::vector<pollfd> fds;
    int terminal = console.input_descriptor();
    if (terminal >= 0) fds.push_back({terminal, POLLIN, 0});
    if (waiting.wake_read >= 0) fds.push_back({waiting.wake_read, POLLIN, 0});
    if (lines_too) {
        std::lock_guard<std::mutex> lock(waiting.watched_lock);
        for (int fd : waiting.watched) fds.push_back({fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), ms < 0 ? -1 : ms) <= 0) return;  // time up or EINTR
    for (const pollfd& fd : fds) {
        if (fd.fd == waiting.wake_read && fd.revents != 0) drain_wake_pipe();
        // A terminal that hung up would wake every wait from now on.
        if (fd.fd == terminal && (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            console.input_lost();
    }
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

void install_signal_handlers() {
    if (waiting.installed) return;
    int ends[2];
    if (pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        waiting.wake_read = ends[0];
        waiting.wake_write = ends[1];
    }
    waiting.pending_signal = 0;
    for (int number : terminating_signals) install(number, note_terminating_signal, SA_RESTART);
    for (int number : crash_signals) install(number, crash, SA_RESETHAND);
    install(SIGWINCH, note_window_change, SA_RESTART);
    waiting.installed = true;
}

void restore_signal_handlers() {
    if (!waiting.installed) return;
    for (auto it = waiting.saved.rbegin(); it != waiting.saved.rend(); ++it)
        sigaction(it->number, &it->action, nullptr);
    waiting.saved.clear();
    close(waiting.wake_read);
    close(waiting.wake_write);
    waiting.wake_read = waiting.wake_write = -1;
    waiting.installed = false;
}

bool signal_pending() {
    return waiting.pending_signal != 0;
}

void service_signals() {
    int number = waiting.pending_signal;
    if (number == 0) return;
    // Cleared first: a signal arriving while the handler ends the program
    // is noted again instead of cutting the exit chain short.
    waiting.pending_signal = 0;
    drain_wake_pipe();
    TerminateHandler handler =
        waiting.terminate_handler ? waiting.terminate_handler : default_terminate;
    handler(number);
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
