// What the line costs the door when it sends.
//
// 1. Bytes per second from serial::line_send through the FOSSIL to the far
//    end of a socketpair and of a pty, side by side with a plain write()
//    loop of 4 KB blocks on the same kind of descriptor: at least half of it
//    on a pty, at least 100 MB/s on a socketpair.
// 2. System calls per 1000 bytes of door output: a copy of this program
//    draws game screens with the door's output operations (clear screen,
//    cursor moves, colours, texts and lines, each checking the carrier)
//    onto a socketpair line given as "FD n", under strace -f -c; the same
//    run without the drawing is subtracted, so the figure counts every
//    system call the output made (the line, the carrier checks, the
//    flush), whatever part of the PC made it. Target: at most 2.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "door/output.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/com/line_device.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pair of descriptors: the door's end and the far end that reads.
struct Pair {
    int near = -1;
    int far = -1;
};

Pair make_socketpair() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::exit(2);
    return {fds[0], fds[1]};
}

Pair make_pty() {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::exit(2);
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    return {slave, master};
}

// Reads the far end until total bytes came; gives back when they had.
std::thread reader(int fd, std::size_t total, Clock::time_point& done) {
    return std::thread([fd, total, &done] {
        static char buffer[1 << 16];
        std::size_t got = 0;
        while (got < total) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        done = Clock::now();
        if (got < total) std::fprintf(stderr, "the far end got only %zu bytes\n", got);
    });
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

double mb_per_second(std::size_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The door's way: line_send of 64 KB texts, then line_flush.
double through_fossil(Pair pair, std::size_t total) {
    pc::connect_line(0, pair.near);
    serial::line_open(false, 0);
    std::string block = pattern(1 << 16);
    Clock::time_point done;
    auto start = Clock::now();
    std::thread far = reader(pair.far, total, done);
    for (std::size_t sent = 0; sent < total; sent += block.size()) serial::line_send(block);
    serial::line_flush();
    far.join();
    serial::line_close();
    pc::disconnect_line(0);
    close(pair.far);
    return mb_per_second(total, done - start);
}

// The reference: write() of 4 KB blocks on a blocking descriptor.
double plain_writes(Pair pair, std::size_t total) {
    std::string block = pattern(4096);
    Clock::time_point done;
    auto start = Clock::now();
    std::thread far = reader(pair.far, total, done);
    for (std::size_t sent = 0; sent < total;) {
        ssize_t n = write(pair.near, block.data(), block.size());
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    far.join();
    close(pair.near);
    close(pair.far);
    return mb_per_second(total, done - start);
}

// ---------------------------------------------------------------------------
// System calls of door output

// What the traced copy runs: game screens of door output on the line "FD
// n" until `bytes` bytes have been sent, then the flush of the door's end.
std::size_t screens_to_draw = 0;
std::string line_spec;

void draw_screens() {
    if (!pc::line_devices.open(0, line_spec).connected) pc::halt(3);
    door::state.local_mode = false;
    door::state.caller_ansi = true;
    door::state.colour_codes = true;
    door::state.line_port = 0;
    pc::screen.set_window(1, 1, 80, 24);
    serial::line_open(false, 0);
    for (std::size_t s = 0; s < screens_to_draw; ++s) {
        door::clear_screen();
        for (int row = 1; row <= 20; ++row) {
            door::move_cursor(5, row);
            door::set_foreground(row % 16);
            door::write_text("Card ");
            door::set_foreground(15);
            door::write_text(std::to_string(row) + " of the row");
            door::set_background(row % 8);
            door::write_line("  Bet: $" + std::to_string(row * 25));
        }
    }
    serial::line_flush();
    serial::line_close();
}

// Runs the copy under strace and gives back the total count of system
// calls, or -1. far_bytes receives what arrived at the far end.
long traced_calls(const char* self, std::size_t screens, std::size_t& far_bytes) {
    Pair pair = make_socketpair();
    char log[] = "/tmp/line_bench_strace_XXXXXX";
    int log_fd = mkstemp(log);
    if (log_fd < 0) return -1;
    close(log_fd);
    std::string device_name = "FD " + std::to_string(pair.near);
    std::string count = std::to_string(screens);
    pid_t child = fork();
    if (child == 0) {
        close(pair.far);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execlp("strace", "strace", "-f", "-c", "-o", log, self, "--draw", count.c_str(),
               device_name.c_str(), nullptr);
        _exit(127);
    }
    close(pair.near);
    far_bytes = 0;
    char buffer[1 << 16];
    ssize_t n;
    while ((n = read(pair.far, buffer, sizeof buffer)) > 0)
        far_bytes += static_cast<std::size_t>(n);
    close(pair.far);
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(log);
    std::string line, last_total;
    while (std::getline(in, line))
        if (line.find(" total") != std::string::npos) last_total = line;
    unlink(log);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || last_total.empty()) return -1;
    // "100.00    0.012345           1      5432        12 total": the calls
    // column is the fourth.
    std::istringstream fields(last_total);
    std::string percent, seconds, per_call;
    long calls = -1;
    fields >> percent >> seconds >> per_call >> calls;
    return calls;
}

bool strace_present() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--draw") {
        screens_to_draw = std::strtoul(argv[2], nullptr, 10);
        line_spec = argv[3];
        return pc::boot(1, argv, draw_screens);
    }

    constexpr std::size_t socket_total = 512u << 20;
    constexpr std::size_t pty_total = 128u << 20;
    double socket_ref = plain_writes(make_socketpair(), socket_total);
    double socket_fossil = through_fossil(make_socketpair(), socket_total);
    double pty_ref = plain_writes(make_pty(), pty_total);
    double pty_fossil = through_fossil(make_pty(), pty_total);

    std::printf(
        "socketpair: line_send through the FOSSIL %.0f MB/s, write() of 4 KB blocks %.0f MB/s\n",
        socket_fossil, socket_ref);
    bool socket_pass = socket_fossil >= 100;
    std::printf("target: at least 100 MB/s  %s\n", socket_pass ? "PASS" : "FAIL");
    std::printf(
        "pty: line_send through the FOSSIL %.0f MB/s, write() of 4 KB blocks %.0f MB/s (%.2f of "
        "it)\n",
        pty_fossil, pty_ref, pty_fossil / pty_ref);
    bool pty_pass = pty_fossil >= pty_ref / 2;
    std::printf("target: at least half of write()  %s\n", pty_pass ? "PASS" : "FAIL");

    bool calls_pass = false;
    if (!strace_present()) {
        std::printf("system calls per 1000 bytes of door output: strace is not installed\n");
    } else {
        std::size_t base_bytes = 0, drawn_bytes = 0;
        long base = traced_calls(argv[0], 0, base_bytes);
        long drawn = traced_calls(argv[0], 200, drawn_bytes);
        std::size_t output = drawn_bytes - base_bytes;
        if (base < 0 || drawn < 0 || output == 0) {
            std::printf("system calls per 1000 bytes of door output: the traced run failed\n");
        } else {
            double per_kb =
                static_cast<double>(drawn - base) / (static_cast<double>(output) / 1000);
            std::printf(
                "door output of %zu bytes (200 game screens): %ld system calls beyond the %ld of a "
                "run without it, %.2f per 1000 bytes\n",
                output, drawn - base, base, per_kb);
            calls_pass = per_kb <= 2;
        }
    }
    std::printf("target: at most 2 system calls per 1000 bytes  %s\n",
                calls_pass ? "PASS" : "FAIL");
    return socket_pass && pty_pass && calls_pass ? 0 : 1;
}
