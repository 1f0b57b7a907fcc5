// How much CPU a program costs while it waits for the sysop. A copy of this
// program runs on the PC under a pty with the console active, first waiting
// in pc::keyboard.read_key(), then spinning in a key loop that gives up its
// time slice on every pass; after 5 seconds a key ends it and its user and
// system time is read from wait4().
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"

namespace {

constexpr int measure_seconds = 5;

void wait_for_key() {
    pc::screen.write_line("Waiting for a key.");
    pc::keyboard.read_key();
}

void time_slice_loop() {
    pc::screen.write_line("Giving up time slices until a key arrives.");
    while (!pc::keyboard.key_pressed()) pc::give_up_time_slice();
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

Measure run_waiting(void (*program)(), char* self) {
    Measure result;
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

}  // namespace

int main(int, char** argv) {
    setenv("TERM", "xterm-256color", 0);
    Measure idle = run_waiting(wait_for_key, argv[0]);
    std::printf("read_key() waiting %d s under a pty, console active: %.3f%% of one core\n",
                measure_seconds, idle.cpu_percent);
    bool pass = idle.ended_well && idle.cpu_percent >= 0 && idle.cpu_percent < 1.0;
    std::printf("target: under 1%%  %s\n", pass ? "PASS" : "FAIL");

    Measure slices = run_waiting(time_slice_loop, argv[0]);
    std::printf("give_up_time_slice() loop (1 ms slices) for %d s: %.3f%% of one core%s\n",
                measure_seconds, slices.cpu_percent,
                slices.ended_well ? "" : " (did not end well)");
    return pass ? 0 : 1;
}
