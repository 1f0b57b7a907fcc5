// How much CPU a program costs while it waits for the sysop. A copy of this
// program runs on the PC under a pty with the console active, first waiting
// in pc::keyboard.read_key(), then spinning in a key loop that gives up its
// time slice on every pass, then in the door's wait_key with the door's
// own status service; after 5 seconds a
// key ends it and its user and system time is read from wait4(). The loops
// also report how many passes they made, which must stay near 1000 a second.
//
// Last, a remote call: the door's wait_key with a caller on a socketpair
// line and the status service running. Its CPU time and its wake-ups (the
// times it went to sleep and woke again: its voluntary context switches;
// the times it was preempted while running are shown beside them) are read
// from /proc over 5 seconds once it has settled, and the
// caller's key ends it. Targets: at most 2 wake-ups a second, under 0.05% of
// a core.
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/status_row.h"
#include "door/input.h"
#include "door/state.h"
#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/line.h"

namespace {

constexpr int measure_seconds = 5;

void wait_for_key() {
    pc::screen.write_line("Waiting for a key.");
    pc::keyboard.read_key();
}

// The child reports its count of passes (or status services) here.
int report_fd = -1;

void report(long count) {
    if (write(report_fd, &count, sizeof count) != sizeof count) _exit(3);
}

void time_slice_loop() {
    pc::screen.write_line("Giving up time slices until a key arrives.");
    long passes = 0;
    for (; !pc::keyboard.key_pressed(); ++passes) pc::give_up_time_slice();
    report(passes);
}

long status_services = 0;

// The door's own status service, counted.
void status_row() {
    ++status_services;
    bench::draw_status_row();
}

void door_wait_key() {
    door::state.local_mode = true;
    bench::start_the_call();
    door::set_status_service(status_row);
    pc::screen.write_line("Waiting in the door's key loop.");
    door::wait_key();
    report(status_services);
}

// The caller's line of the remote call: the child's end, and the far end
// the caller types on.
int line_near = -1;

void remote_wait_key() {
    pc::connect_line(0, line_near);
    door::state.local_mode = false;
    door::state.line_port = 0;
    if (!serial::line_open(false, 0)) _exit(4);
    bench::start_the_call();
    door::set_status_service(status_row);
    pc::screen.write_line("Waiting for the caller in the door's key loop.");
    door::wait_key();
    report(status_services);
}

struct Measure {
    double cpu_percent = -1;
    bool ended_well = false;
};

// Reads and drops what the child draws, for the given time (once the child
// has closed its side, it just sleeps).
void drain(int master, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool open = true;
    while (std::chrono::steady_clock::now() < until) {
        pollfd fd{master, POLLIN, 0};
        if (poll(open ? &fd : nullptr, open ? 1 : 0, 10) > 0) {
            char buffer[4096];
            if (read(master, buffer, sizeof buffer) <= 0) open = false;
        }
    }
}

Measure run_waiting(void (*program)(), char* self, long* count = nullptr) {
    Measure result;
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return result;
    report_fd = pipe_fds[1];
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    auto start = std::chrono::steady_clock::now();
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return result;
    if (child == 0) {
        char* argv[] = {self, nullptr};
        _exit(pc::boot(1, argv, program));
    }
    drain(master, measure_seconds);
    auto wall = std::chrono::steady_clock::now() - start;
    if (write(master, "x", 1) != 1) return result;
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    for (int tries = 0; tries < 100 && ended == 0; ++tries) {
        drain(master, 0.05);
        ended = wait4(child, &status, WNOHANG, &usage);
    }
    close(master);
    close(pipe_fds[1]);
    long reported = -1;
    if (read(pipe_fds[0], &reported, sizeof reported) == sizeof reported && count)
        *count = reported;
    close(pipe_fds[0]);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return result;
    }
    double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    result.cpu_percent = 100.0 * cpu / std::chrono::duration<double>(wall).count();
    result.ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// A process's CPU time in seconds and its count of context switches, from
// /proc.
struct ProcessTimes {
    double cpu_seconds = -1;
    long sleeps = -1;     // voluntary context switches
    long preempted = -1;  // involuntary ones
};

long field_of(const std::string& status, const std::string& key) {
    std::size_t at = status.find("\n" + key);
    if (at == std::string::npos) return -1;
    return std::atol(status.c_str() + at + 1 + key.size());
}

ProcessTimes times_of(pid_t pid) {
    ProcessTimes t;
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/schedstat");
    double on_cpu_ns = 0;
    if (schedstat >> on_cpu_ns) t.cpu_seconds = on_cpu_ns / 1e9;
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    t.sleeps = field_of(status, "voluntary_ctxt_switches:");
    t.preempted = field_of(status, "nonvoluntary_ctxt_switches:");
    return t;
}

struct RemoteMeasure {
    double cpu_percent = -1;
    double wake_ups_per_second = -1;
    double preempted_per_second = -1;
    long status_services = -1;
    bool ended_well = false;
};

RemoteMeasure run_remote_wait(char* self) {
    RemoteMeasure result;
    int line[2];
    int pipe_fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0 || pipe(pipe_fds) != 0) return result;
    report_fd = pipe_fds[1];
    line_near = line[0];
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return result;
    if (child == 0) {
        close(line[1]);
        char* argv[] = {self, nullptr};
        _exit(pc::boot(1, argv, remote_wait_key));
    }
    close(line[0]);
    drain(master, 1.0);  // the start and the first status service
    ProcessTimes before = times_of(child);
    auto start = std::chrono::steady_clock::now();
    drain(master, measure_seconds);
    ProcessTimes after = times_of(child);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (write(line[1], "k", 1) != 1) return result;
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < 100 && ended == 0; ++tries) {
        drain(master, 0.05);
        ended = waitpid(child, &status, WNOHANG);
    }
    close(master);
    close(line[1]);
    close(pipe_fds[1]);
    long reported = -1;
    if (read(pipe_fds[0], &reported, sizeof reported) == sizeof reported)
        result.status_services = reported;
    close(pipe_fds[0]);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return result;
    }
    if (before.cpu_seconds >= 0 && after.cpu_seconds >= 0)
        result.cpu_percent = 100.0 * (after.cpu_seconds - before.cpu_seconds) / wall;
    if (before.sleeps >= 0 && after.sleeps >= 0) {
        result.wake_ups_per_second = static_cast<double>(after.sleeps - before.sleeps) / wall;
        result.preempted_per_second =
            static_cast<double>(after.preempted - before.preempted) / wall;
    }
    result.ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace

int main(int, char** argv) {
    setenv("TERM", "xterm-256color", 0);
    Measure idle = run_waiting(wait_for_key, argv[0]);
    std::printf("read_key() waiting %d s under a pty, console active: %.3f%% of one core\n",
                measure_seconds, idle.cpu_percent);
    bool pass = idle.ended_well && idle.cpu_percent >= 0 && idle.cpu_percent < 1.0;
    std::printf("target: under 1%%  %s\n", pass ? "PASS" : "FAIL");

    long passes = 0;
    Measure slices = run_waiting(time_slice_loop, argv[0], &passes);
    double per_second = static_cast<double>(passes) / measure_seconds;
    std::printf("give_up_time_slice() loop for %d s: %.3f%% of one core, %.0f passes a second\n",
                measure_seconds, slices.cpu_percent, per_second);
    bool slices_pass = slices.ended_well && slices.cpu_percent >= 0 && slices.cpu_percent < 1.0 &&
                       per_second > 700 && per_second < 1300;
    std::printf("target: under 1%%, 700 to 1300 passes a second  %s\n",
                slices_pass ? "PASS" : "FAIL");

    long services = 0;
    Measure door = run_waiting(door_wait_key, argv[0], &services);
    std::printf(
        "door wait_key() idle for %d s, status service on: %.3f%% of one core, "
        "%ld status services\n",
        measure_seconds, door.cpu_percent, services);
    bool door_pass = door.ended_well && door.cpu_percent >= 0 && door.cpu_percent < 1.0 &&
                     services >= 4 && services <= 8;
    std::printf("target: under 1%%, a status service about once a second  %s\n",
                door_pass ? "PASS" : "FAIL");

    RemoteMeasure remote = run_remote_wait(argv[0]);
    std::printf(
        "remote call, door wait_key() on a socketpair line, status service on, %d s: "
        "%.1f wake-ups a second (and %.1f preemptions), %.4f%% of one core, %ld status services "
        "in all\n",
        measure_seconds, remote.wake_ups_per_second, remote.preempted_per_second,
        remote.cpu_percent, remote.status_services);
    bool remote_pass = remote.ended_well && remote.wake_ups_per_second >= 0 &&
                       remote.wake_ups_per_second <= 2 && remote.cpu_percent >= 0 &&
                       remote.cpu_percent < 0.05 && remote.status_services >= 5 &&
                       remote.status_services <= 8;
    std::printf(
        "target: at most 2 wake-ups a second, under 0.05%% of a core, a status service "
        "about once a second  %s\n",
        remote_pass ? "PASS" : "FAIL");
    return pass && slices_pass && door_pass && remote_pass ? 0 : 1;
}
