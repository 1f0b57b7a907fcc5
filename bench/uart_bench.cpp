// What the door's own UART driver costs beside the FOSSIL, in one run.
//
// 1. Bytes per second from serial::line_send to the far end of a pty: the
//    built-in driver (ring, interrupt handler on the UART's device thread,
//    the UART's wire to the line device) and the FOSSIL path, each sending
//    64 KB texts and then flushing. Target for the built-in driver: at
//    least 2 MB/s (a real 16550 at 115200 bits per second moves 11.5 KB/s).
// 2. A remote call idle at the door's key wait, status service on, with
//    each driver: a copy of this program waits in door::wait_key with the
//    caller on a socketpair; over 5 seconds, once it has settled, its CPU
//    time and its wake-ups (voluntary context switches of all its threads,
//    the UART's device thread included) are read from /proc. Target: the
//    built-in driver wakes at most half a time a second more than the
//    FOSSIL and stays under 0.05% of a core.
#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "bench/line_pair.h"
#include "bench/status_row.h"
#include "door/input.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "serial/line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int measure_seconds = 5;

// ---------------------------------------------------------------------------
// Throughput

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

// line_send of 64 KB texts to COM1 through one driver, then line_flush;
// MB/s until the far end had every byte (0 when it did not).
double megabytes_per_second(bool internal, std::size_t total) {
    bench::LinePair pty = bench::make_raw_pty();  // near: the door's line, far: the caller
    pc::connect_line(0, pty.near);
    serial::line_state = {};
    serial::line_open(internal, internal ? 1 : 0);
    const std::string block = pattern(1 << 16);
    std::size_t got = 0;
    Clock::time_point done;
    const auto start = Clock::now();
    std::thread far([&] {
        static char buffer[1 << 16];
        while (got < total) {
            ssize_t n = read(pty.far, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        done = Clock::now();
    });
    for (std::size_t sent = 0; sent < total; sent += block.size()) serial::line_send(block);
    serial::line_flush();
    far.join();
    serial::line_close();
    pc::disconnect_line(0);
    close(pty.far);
    if (got < total) {
        std::fprintf(stderr, "the far end got only %zu of %zu bytes\n", got, total);
        return 0;
    }
    return static_cast<double>(total) / 1e6 / std::chrono::duration<double>(done - start).count();
}

// ---------------------------------------------------------------------------
// Idle at the key wait

int line_near = -1;
bool idle_internal = false;

void remote_wait_key() {
    pc::connect_line(0, line_near);
    door::state.local_mode = false;
    door::state.internal_driver = idle_internal;
    door::state.line_port = idle_internal ? 1 : 0;
    if (!serial::line_open(idle_internal, door::state.line_port)) _exit(4);
    serial::line_set_rate(38400);
    bench::start_the_call();
    door::set_status_service(bench::draw_status_row);
    door::wait_key();
    serial::line_close();
}

struct Times {
    double cpu_seconds = 0;
    long sleeps = 0;
};

// Every thread's CPU time and voluntary context switches.
Times times_of(pid_t pid) {
    Times t;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return {-1, -1};
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const std::string task = tasks + "/" + entry->d_name;
        std::ifstream schedstat(task + "/schedstat");
        double on_cpu_ns = 0;
        if (schedstat >> on_cpu_ns) t.cpu_seconds += on_cpu_ns / 1e9;
        std::ifstream in(task + "/status");
        std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string key = "\nvoluntary_ctxt_switches:";
        const std::size_t at = status.find(key);
        if (at != std::string::npos) t.sleeps += std::atol(status.c_str() + at + key.size());
    }
    closedir(dir);
    return t;
}

struct IdleMeasure {
    double cpu_percent = -1;
    double wake_ups_per_second = -1;
    bool ended_well = false;
};

IdleMeasure idle_call(bool internal, char* self) {
    IdleMeasure result;
    int line[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, line) != 0) return result;
    line_near = line[0];
    idle_internal = internal;
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        close(line[1]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        char* argv[] = {self, nullptr};
        _exit(pc::boot(1, argv, remote_wait_key));
    }
    close(line[0]);
    std::this_thread::sleep_for(std::chrono::seconds(1));  // the start settles
    const Times before = times_of(child);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(measure_seconds));
    const Times after = times_of(child);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    if (write(line[1], "k", 1) != 1) return result;
    int status = 0;
    pid_t ended = 0;
    for (int tries = 0; tries < 500 && ended == 0; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = waitpid(child, &status, WNOHANG);
    }
    close(line[1]);
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return result;
    }
    if (before.cpu_seconds >= 0 && after.cpu_seconds >= 0) {
        result.cpu_percent = 100.0 * (after.cpu_seconds - before.cpu_seconds) / wall;
        result.wake_ups_per_second = static_cast<double>(after.sleeps - before.sleeps) / wall;
    }
    result.ended_well = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

}  // namespace

int main(int, char** argv) {
    constexpr std::size_t total = 64u << 20;
    const double uart = megabytes_per_second(true, total);
    const double fossil = megabytes_per_second(false, total);
    std::printf(
        "line_send to a pty: built-in UART driver %.1f MB/s, FOSSIL %.1f MB/s (%.0f MB each)\n",
        uart, fossil, static_cast<double>(total) / 1e6);
    const bool speed_pass = uart >= 2.0;
    std::printf("target: the built-in driver at least 2 MB/s  %s\n", speed_pass ? "PASS" : "FAIL");

    const IdleMeasure idle_uart = idle_call(true, argv[0]);
    const IdleMeasure idle_fossil = idle_call(false, argv[0]);
    std::printf(
        "remote call idle in wait_key for %d s, status service on: built-in driver %.1f wake-ups "
        "a second, %.4f%% of a core; FOSSIL %.1f wake-ups a second, %.4f%% of a core\n",
        measure_seconds, idle_uart.wake_ups_per_second, idle_uart.cpu_percent,
        idle_fossil.wake_ups_per_second, idle_fossil.cpu_percent);
    const bool idle_pass = idle_uart.ended_well && idle_fossil.ended_well &&
                           idle_uart.wake_ups_per_second >= 0 &&
                           idle_uart.wake_ups_per_second <= idle_fossil.wake_ups_per_second + 0.5 &&
                           idle_uart.cpu_percent >= 0 && idle_uart.cpu_percent < 0.05;
    std::printf(
        "target: the built-in driver at most 0.5 wake-ups a second more than the FOSSIL, under "
        "0.05%% of a core  %s\n",
        idle_pass ? "PASS" : "FAIL");
    return speed_pass && idle_pass ? 0 : 1;
}
