// Keystroke to echo at the door's line entry: the time from a key written
// to the moment its echo comes back, key by key, as a typist meets it.
//
// Locally, the door runs on the PC under a pty with the console active and
// the sysop types into the pty; beside it, in the same run, a tiny ncurses
// program that echoes each key it reads under a pty of its own. Remotely,
// the door's line is a pty and then a socket, the caller types at its far
// end and the echo comes back there (the console stays active on a pty of
// its own, drained); beside each, cat echoing on the same kind of line.
// The door runs its own status service and reads with read_line, as at
// every prompt of the game. Targets: the door's median echo at most twice
// the reference's.
#include <curses.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/status_row.h"
#include "door/input.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "serial/line.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr char echoed_key = '~';
constexpr int rounds = 4;
constexpr int keys_per_round = 40;
constexpr double gap_between_keys_s = 0.005;
constexpr double echo_timeout_s = 2.0;

// ---------------------------------------------------------------------------
// The programs measured, each run in a child

// The line a remote door reads: the child's end of a pty or a socket.
int door_line = -1;

void door_prompts() {
    bench::start_the_call();
    door::set_status_service(bench::draw_status_row);
    for (;;) door::read_line();
}

void local_door() {
    door::state.local_mode = true;
    door_prompts();
}

void remote_door() {
    pc::connect_line(0, door_line);
    door::state.local_mode = false;
    door::state.line_port = 0;
    if (!serial::line_open(false, 0)) _exit(4);
    door_prompts();
}

[[noreturn]] void ncurses_echo() {
    initscr();
    raw();
    noecho();
    keypad(stdscr, TRUE);
    scrollok(stdscr, TRUE);
    for (;;) {
        const int ch = getch();
        if (ch == ERR) break;
        addch(ch == '\r' ? '\n' : static_cast<chtype>(ch));
        refresh();
    }
    endwin();
    _exit(0);
}

[[noreturn]] void exec_cat(int line) {
    dup2(line, 0);
    dup2(line, 1);
    if (line > 1) close(line);
    execlp("cat", "cat", static_cast<char*>(nullptr));
    _exit(127);
}

// ---------------------------------------------------------------------------
// Typing and timing

// Where the keys go in, where their echo comes out (often the same
// descriptor), and another descriptor whose output is only read away.
struct Ends {
    int keys = -1;
    int echo = -1;
    int drained = -1;
};

// Reads what is there on both ends for up to timeout_s; true once the key
// came out of the echo end.
bool read_until_echo(const Ends& e, double timeout_s, bool want_echo) {
    const auto until = steady::now() + std::chrono::duration<double>(timeout_s);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(until - steady::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{e.echo, POLLIN, 0}, {e.drained, POLLIN, 0}};
        const int count = e.drained >= 0 ? 2 : 1;
        const int ms = static_cast<int>((left.count() + 999) / 1000);
        if (poll(fds, count, ms) < 0) return false;
        char buffer[4096];
        if (count == 2 && fds[1].revents != 0 && read(e.drained, buffer, sizeof buffer) <= 0)
            return false;
        if (fds[0].revents == 0) continue;
        const ssize_t got = read(e.echo, buffer, sizeof buffer);
        if (got <= 0) return false;
        if (want_echo && std::find(buffer, buffer + got, echoed_key) != buffer + got) return true;
    }
}

void settle(const Ends& e, double seconds) {
    read_until_echo(e, seconds, false);
}

// Milliseconds from the key to its echo; negative when none came.
double one_echo_ms(const Ends& e) {
    const auto start = steady::now();
    if (write(e.keys, &echoed_key, 1) != 1) return -1;
    if (!read_until_echo(e, echo_timeout_s, true)) return -1;
    return std::chrono::duration<double, std::milli>(steady::now() - start).count();
}

struct Figures {
    double median_ms = -1;
    double p90_ms = -1;
    int keys = 0;
};

Figures figures_of(std::vector<double> samples) {
    if (samples.empty()) return {};
    std::sort(samples.begin(), samples.end());
    Figures f;
    f.keys = static_cast<int>(samples.size());
    f.median_ms = samples[samples.size() / 2];
    f.p90_ms = samples[samples.size() * 9 / 10];
    return f;
}

// A program being typed at: the child and the descriptors this side holds.
struct Run {
    pid_t child = -1;
    Ends ends;
};

void finish(Run& run) {
    if (run.child > 0) {
        kill(run.child, SIGTERM);
        bool ended = false;
        for (int tries = 0; tries < 200 && !ended; ++tries) {
            ended = waitpid(run.child, nullptr, WNOHANG) == run.child;
            if (!ended) usleep(10000);
        }
        if (!ended) {
            kill(run.child, SIGKILL);
            waitpid(run.child, nullptr, 0);
        }
    }
    for (int fd : {run.ends.keys, run.ends.drained})
        if (fd >= 0) close(fd);
}

struct Compared {
    Figures door, reference;
};

// Both programs typed at in turn, key by key a few ms apart, in rounds
// each ended with Enter: whatever the machine does meanwhile, both meet it.
Compared type_at_both(Run& door, Run& reference) {
    Run* runs[2] = {&door, &reference};
    for (Run* r : runs)
        if (r->child < 0) return {};
    for (Run* r : runs) settle(r->ends, 0.5);  // the start-up's output
    std::vector<double> samples[2];
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < keys_per_round; ++i) {
            for (int which = 0; which < 2; ++which) {
                settle(runs[which]->ends, gap_between_keys_s);
                const double ms = one_echo_ms(runs[which]->ends);
                if (ms < 0) return {};
                samples[which].push_back(ms);
            }
        }
        for (Run* r : runs) {
            if (write(r->ends.keys, "\r", 1) != 1) return {};
            settle(r->ends, 0.05);
        }
    }
    return {figures_of(samples[0]), figures_of(samples[1])};
}

pid_t fork_under_pty(int& master) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    return forkpty(&master, nullptr, nullptr, &size);
}

[[noreturn]] void boot_door(void (*program)(), char* self) {
    char* argv[] = {self, nullptr};
    _exit(pc::boot(1, argv, program));
}

// A program under a pty, typed at on the pty: the door when self is
// given, the ncurses program otherwise.
Run start_local(char* self) {
    int master = -1;
    const pid_t child = fork_under_pty(master);
    if (child < 0) return {};
    if (child == 0) {
        if (self != nullptr) boot_door(local_door, self);
        ncurses_echo();
    }
    return {child, {master, master, -1}};
}

// A line: the caller's end and the program's end.
struct Line {
    int caller = -1;
    int program = -1;
};

Line pty_line() {
    Line l;
    if (openpty(&l.caller, &l.program, nullptr, nullptr, nullptr) != 0) return {};
    termios raw{};
    tcgetattr(l.program, &raw);
    cfmakeraw(&raw);
    tcsetattr(l.program, TCSANOW, &raw);
    return l;
}

Line socket_line() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return {};
    return {ends[0], ends[1]};
}

// The door with its console under a pty of its own and the line's far end
// typed at.
Run start_remote_door(Line line, char* self) {
    if (line.caller < 0) return {};
    door_line = line.program;
    int console = -1;
    const pid_t child = fork_under_pty(console);
    if (child == 0) {
        close(line.caller);
        boot_door(remote_door, self);
    }
    close(line.program);
    if (child < 0) return {};
    return {child, {line.caller, line.caller, console}};
}

Run start_cat(Line line) {
    if (line.caller < 0) return {};
    const pid_t child = fork();
    if (child == 0) {
        close(line.caller);
        exec_cat(line.program);
    }
    close(line.program);
    if (child < 0) return {};
    return {child, {line.caller, line.caller, -1}};
}

Compared compare(Run door, Run reference) {
    const Compared c = type_at_both(door, reference);
    finish(door);
    finish(reference);
    return c;
}

bool report(const char* what, const char* reference, const Compared& c) {
    const Figures& door = c.door;
    const Figures& ref = c.reference;
    std::printf(
        "%s: door %.3f ms (90%% within %.3f), %s %.3f ms (90%% within %.3f), %d keys each\n", what,
        door.median_ms, door.p90_ms, reference, ref.median_ms, ref.p90_ms, door.keys);
    const bool measured = door.keys > 0 && ref.keys > 0;
    const double ratio = measured ? door.median_ms / ref.median_ms : -1;
    const bool pass = measured && ratio <= 2.0;
    std::printf("  ratio %.2f, target: the door's median at most 2 x %s's  %s\n", ratio, reference,
                pass ? "PASS" : "FAIL");
    return pass;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

int main(int, char** argv) {
    setenv("TERM", "xterm-256color", 0);
    signal(SIGPIPE, SIG_IGN);
    std::printf(
        "keystroke to echo, each program's median over its keys, the door and its "
        "reference typed at in turn (load average %s)\n",
        load_average().c_str());
    const Compared local = compare(start_local(argv[0]), start_local(nullptr));
    bool pass = report("local, console on a pty", "the ncurses program", local);
    const Compared pty = compare(start_remote_door(pty_line(), argv[0]), start_cat(pty_line()));
    pass = report("remote, the caller on a pty line", "cat", pty) && pass;
    const Compared socket =
        compare(start_remote_door(socket_line(), argv[0]), start_cat(socket_line()));
    pass = report("remote, the caller on a socket", "cat", socket) && pass;
    return pass ? 0 : 1;
}
