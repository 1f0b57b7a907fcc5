// The DOS services' Linux side: the environment, the standard error, and
// child programs run through fork and exec.

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos_system.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace pc {

namespace dos_system {

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return {};
    return std::string(value);
}

// The one the sysop logs in with, or the system's own.
std::string default_command_interpreter() {
    const std::optional<std::string> shell = environment_variable("SHELL");
    return shell && !shell->empty() ? *shell : "/bin/sh";
}

std::string_view folder_separators() {
    return "/";
}

void write_standard_error(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDERR_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace dos_system

// ---------------------------------------------------------------------------
// Child programs

namespace {

std::vector<std::string> split_on_blanks(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

// SIGINT and SIGQUIT ignored in the parent while a child runs, so that a
// Ctrl-C meant for the child does not end the program as well.
class InterruptsIgnored {
  public:
    InterruptsIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &old_int_);
        sigaction(SIGQUIT, &ignore, &old_quit_);
    }
    ~InterruptsIgnored() {
        sigaction(SIGINT, &old_int_, nullptr);
        sigaction(SIGQUIT, &old_quit_, nullptr);
    }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;

  private:
    struct sigaction old_int_ {};
    struct sigaction old_quit_ {};
};

// SIGHUP held back in the parent while a child runs; at the end the PC's
// handlers are taken again first, then it is let through to them.
class HangUpHeld {
  public:
    explicit HangUpHeld(bool hold) : hold_(hold) {
        if (!hold_) return;
        sigset_t hang_up;
        sigemptyset(&hang_up);
        sigaddset(&hang_up, SIGHUP);
        sigprocmask(SIG_BLOCK, &hang_up, &before_);
    }
    ~HangUpHeld() {
        if (!hold_) return;
        install_signal_handlers();
        sigprocmask(SIG_SETMASK, &before_, nullptr);
    }
    HangUpHeld(const HangUpHeld&) = delete;
    HangUpHeld& operator=(const HangUpHeld&) = delete;

  private:
    bool hold_;
    sigset_t before_{};
};

// The child's standard input, output and error.
struct ChildStdio {
    int in = -1, out = -1;
    int opened = -1;  // opened for the child alone (/dev/null, a pty), closed after the fork
    bool own_session = false;  // its terminal is the controlling one of a new session
};

// The console's terminal, or /dev/null without one: never the PC's own
// descriptors 0 to 2, which on a headless PC may be the caller's line. At
// the viewer: a pty the viewer is shown; -1 when none can be made.
ChildStdio child_stdio(ChildTerminal at) {
    ChildStdio stdio;
    if (at == ChildTerminal::viewer) {
        stdio.opened = viewer_port.open_shell_terminal();
        stdio.own_session = true;
    } else if (!console.child_descriptors(stdio.in, stdio.out)) {
        stdio.opened = open("/dev/null", O_RDWR | O_CLOEXEC);
    } else {
        return stdio;
    }
    stdio.in = stdio.out = stdio.opened;
    return stdio;
}

// In the child: every descriptor above the standard three is closed at the
// exec, those the program inherited from whoever started it included (a
// BBS may leave the caller's line open to its door); the standard ones are
// put in place, each without close-on-exec (a descriptor put on itself
// keeps the flag). The errno of a failure, or 0.
int prepare_child_descriptors(const ChildStdio& stdio) {
    if (stdio.in < 0) return ENOENT;
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        rlimit limit{};
        rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 1024;
        if (last > 65536) last = 65536;
        for (rlim_t fd = STDERR_FILENO + 1; fd < last; ++fd)
            fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    const int from[3] = {stdio.in, stdio.out, stdio.out};
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (dup2(from[fd], fd) < 0 || fcntl(fd, F_SETFD, 0) < 0) return errno;
    }
    return 0;
}

// In the child, between fork and exec: only async-signal-safe calls. The
// standard descriptors are put in place, the interrupt keys get their
// default action back and nothing stays blocked; a failure is reported
// through the close-on-exec pipe.
[[noreturn]] void start_child(const char* path, char* const* argv, char* const* envp,
                              const ChildStdio& stdio, int report_fd) {
    int error = prepare_child_descriptors(stdio);
    // A terminal of its own is the controlling terminal of the child's own
    // session, so that its job control works and its hang-up reaches it.
    if (error == 0 && stdio.own_session && (setsid() < 0 || ioctl(STDIN_FILENO, TIOCSCTTY, 0) < 0))
        error = errno;
    if (error == 0) {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGINT, &default_action, nullptr);
        sigaction(SIGQUIT, &default_action, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(path, argv, envp);
        error = errno;
    }
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The errno the child reported when its exec failed, 0 when it started.
int exec_failure(int report_fd) {
    int error = 0;
    ssize_t n;
    do {
        n = read(report_fd, &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
}

// A descriptor that becomes readable when the child ends, so that its wait
// can go through the idle step; -1 where the system has none.
int child_descriptor(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

// How long a child whose terminal hung up has to end before it is killed.
constexpr int hang_up_grace_ms = 5000;

// A child whose terminal hung up (the viewer detached, the sysop's
// terminal went away): its session or process group got SIGHUP from the
// kernel, and gets it here too. One that is still there after the grace is
// killed, so that the call goes on.
class HangUpWatch {
  public:
    HangUpWatch(pid_t child, ChildTerminal at) : child_(child), at_(at) {}
    // The longest the next wait may last.
    int next_wait_ms() {
        if (hung_up_at_ < 0 && terminal_lost()) {
            hung_up_at_ = steady_ms();
            signal_child(SIGHUP);
            signal_child(SIGCONT);
        }
        if (hung_up_at_ < 0) return -1;
        const std::int64_t left = hung_up_at_ + hang_up_grace_ms - steady_ms();
        if (left > 0) return static_cast<int>(left);
        signal_child(SIGKILL);
        return -1;
    }

  private:
    bool terminal_lost() {
        if (at_ == ChildTerminal::viewer) return !viewer_port.relaying();
        return console.gone() || console.hung_up();
    }
    // The child's process group: its own session's at the viewer; on the
    // console the group it is in, unless that is this program's own (a
    // shell without job control), where only the child is signalled.
    void signal_child(int number) {
        const pid_t group = getpgid(child_);
        if (group > 0 && group != getpgrp())
            kill(-group, number);
        else
            kill(child_, number);
    }

    pid_t child_;
    ChildTerminal at_;
    std::int64_t hung_up_at_ = -1;
};

// Waits for the child in the PC's idle step (the lines' output keeps
// moving meanwhile, and a shell at the viewer is relayed). The child has
// the terminal, so the console's input is not watched; a terminating
// signal is acted on once the child has ended.
int wait_for_child(pid_t child, ChildTerminal at) {
    int status = 0;
    int ends = child_descriptor(child);
    HangUpWatch hang_up(child, at);
    for (;;) {
        pid_t got = waitpid(child, &status, ends >= 0 ? WNOHANG : 0);
        if (got == child) break;
        if (got < 0 && errno != EINTR) {
            if (ends >= 0) close(ends);
            return -1;
        }
        if (got == 0)
            idle(hang_up.next_wait_ms(), WaitFor{.terminal = false,
                                                 .signals = false,
                                                 .descriptor = ends,
                                                 .terminal_hang_up = at == ChildTerminal::console});
    }
    if (ends >= 0) close(ends);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// The child's environment: the program's own, and at the viewer the
// viewer's terminal type as TERM, so that what the shell runs draws for the
// terminal the sysop sits at.
std::vector<std::string> child_environment(ChildTerminal at) {
    std::vector<std::string> entries;
    const std::string term = at == ChildTerminal::viewer ? viewer_port.terminal_type() : "";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (term.empty() || std::string_view(*entry).substr(0, 5) != "TERM=")
            entries.emplace_back(*entry);
    }
    if (!term.empty()) entries.push_back("TERM=" + term);
    return entries;
}

// The pointers execve takes, to the strings, ending in a null pointer.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& text : strings) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

int run_child(const std::string& path, std::string_view command_line, ChildTerminal at,
              int& exit_code) {
    std::vector<std::string> words = split_on_blanks(command_line);
    words.insert(words.begin(), path);
    const std::vector<char*> argv = pointers_to(words);
    std::vector<std::string> environment = child_environment(at);
    const std::vector<char*> envp = pointers_to(environment);

    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return dos_error_of_errno(errno);
    const ChildStdio stdio = child_stdio(at);
    if (stdio.in < 0) {
        const int error = errno;
        close(report[0]);
        close(report[1]);
        return dos_error_of_errno(error);
    }
    InterruptsIgnored interrupts_ignored;
    pid_t child = fork();
    if (child == 0) start_child(path.c_str(), argv.data(), envp.data(), stdio, report[1]);
    int fork_error = errno;
    close(report[1]);
    if (stdio.opened >= 0) close(stdio.opened);
    if (child < 0) {
        close(report[0]);
        return fork_error == EAGAIN ? 8 : dos_error_of_errno(fork_error);
    }
    int error = exec_failure(report[0]);
    close(report[0]);
    int status = wait_for_child(child, at);
    if (error != 0) return dos_error_of_errno(error);
    exit_code = status;
    return 0;
}

}  // namespace

int dos_system::run_program(const std::string& path, std::string_view command_line,
                            ChildTerminal at, int& exit_code) {
    const bool handlers_taken = signal_handlers_installed();
    if (handlers_taken) restore_signal_handlers();
    // A hang-up meanwhile (the sysop's terminal closed under the child)
    // waits for the PC's handlers, to be acted on as at any wait.
    HangUpHeld hang_up_held(handlers_taken);
    // The console's terminal is handed over only when the child runs there.
    const bool on_console = at == ChildTerminal::console;
    if (on_console) console.suspend();
    int result = run_child(path, command_line, at, exit_code);
    if (on_console)
        console.resume();
    else
        viewer_port.close_shell_terminal();
    return result;  // the handlers are taken again as hang_up_held ends
}

}  // namespace pc
