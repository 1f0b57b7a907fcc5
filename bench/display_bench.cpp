// What the door's file display and its screens cost a caller, through the
// paths a call takes.
//
// 1. door::show_file of a 4 MB text (lines of about 41 bytes) to the far
//    end of a pty, a socketpair and a TCP socket, as a copy of this program
//    that holds its line as "FD n" (the FOSSIL), its viewer's socket open as
//    the door has it; the far end answers the first More prompt with N, as
//    a caller who wants the rest without pauses. MB/s from the answer to the
//    last byte (the key's own pause before the display goes on is left
//    out), beside write() of 4 KB blocks into the same kind of line in the
//    same run. System calls per KB the far end received: the same copy
//    under strace -f -c, less a copy that shows an empty file. Targets: at
//    most 2 per KB on each line; on a pty at least half of write(), on a
//    socketpair at least 100 MB/s. The same display through the built-in
//    UART driver (INTERNAL) to a pty: at least 2 MB/s.
// 2. From a key to the whole stats screen (game::show_stats, which clears
//    the screen, draws it and waits for the next key) on a telnet line
//    ("TELNET FD n", as a DOOR32 BBS hands over a telnet call): a TCP
//    socket whose client is an ordinary one (delayed acknowledgements, no
//    TCP_NODELAY), beside a socketpair. Target: at most twice the
//    socketpair's time.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/line_pair.h"
#include "door/file_display.h"
#include "door/state.h"
#include "game/player.h"
#include "pc/com/fossil.h"
#include "pc/com/line_device.h"
#include "pc/dos.h"
#include "pc/viewer_port.h"
#include "serial/line.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t file_size = 4u << 20;

// ---------------------------------------------------------------------------
// Lines

// The door's end and the caller's end of a line.
using Pair = bench::LinePair;

enum class Kind { pty, socketpair, tcp };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::pty:
            return "pty";
        case Kind::socketpair:
            return "socketpair";
        case Kind::tcp:
            return "TCP socket";
    }
    return "";
}

// A TCP connection on the loopback: the door gets the accepted end, as
// from a BBS; the far end is an ordinary client socket.
Pair make_tcp() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        std::exit(2);
    Pair p;
    p.far = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(p.far, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::exit(2);
    p.near = accept(listener, nullptr, nullptr);
    close(listener);
    if (p.near < 0) std::exit(2);
    return p;
}

// The far end stays with this process: a copy holding it would never see
// its caller hang up.
Pair make_pair(Kind kind) {
    Pair p;
    if (kind == Kind::pty) {
        p = bench::make_raw_pty();
    } else if (kind == Kind::tcp) {
        p = make_tcp();
    } else {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::exit(2);
        p = {fds[0], fds[1]};
    }
    fcntl(p.far, F_SETFD, FD_CLOEXEC);
    return p;
}

double mb_per_second(std::size_t bytes, Clock::duration took) {
    return static_cast<double>(bytes) / 1e6 / std::chrono::duration<double>(took).count();
}

// The reference: write() of 4 KB blocks into a blocking descriptor, the
// far end read by a thread.
double plain_writes(Kind kind) {
    Pair pair = make_pair(kind);
    const std::string block(4096, 'x');
    Clock::time_point done;
    std::thread far([&] {
        static char buffer[1 << 16];
        std::size_t got = 0;
        while (got < file_size) {
            const ssize_t n = read(pair.far, buffer, sizeof buffer);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        done = Clock::now();
    });
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < file_size;) {
        const ssize_t n = write(pair.near, block.data(), block.size());
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    far.join();
    close(pair.near);
    close(pair.far);
    return mb_per_second(file_size, done - start);
}

// ---------------------------------------------------------------------------
// The copy that shows the file

// A line as the door takes it: the FOSSIL on "FD n", or the built-in UART
// driver with the descriptor as the far side of COM1.
void open_line(bool internal, int fd, const char* device_prefix) {
    if (internal) {
        pc::connect_line(0, fd);
        serial::line_open(true, 1);
    } else {
        const std::string device = std::string(device_prefix) + std::to_string(fd);
        if (!pc::line_devices.open(0, device).connected) pc::halt(3);
        serial::line_open(false, 0);
    }
    door::state.local_mode = false;
    door::state.caller_ansi = true;
    door::state.colour_codes = true;
    door::state.line_port = 0;
}

struct ShowArgs {
    bool internal = false;
    int fd = -1;
    std::string file;
    std::string viewer_socket;
};
ShowArgs show_args;

void show() {
    open_line(show_args.internal, show_args.fd, "FD ");
    std::string reason;
    pc::viewer_port.open(show_args.viewer_socket, reason);
    door::show_file(show_args.file);
    serial::line_flush();
    serial::line_close();
}

void screens() {
    open_line(false, show_args.fd, "TELNET FD ");
    for (;;) game::show_stats();
}

// ---------------------------------------------------------------------------
// Running the copy

std::string self_path;

pid_t start_copy(const std::vector<std::string>& words, int keep_fd) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        fcntl(keep_fd, F_SETFD, 0);
        std::vector<char*> argv;
        for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return child;
}

struct Display {
    std::size_t bytes_after_answer = 0;
    std::size_t bytes = 0;
    Clock::duration took{};
    bool ok = false;
};

// Reads what the copy shows until its end; answers the More prompt with N.
Display read_display(int far) {
    static constexpr char prompt_end[] = "]on-stop";
    Display d;
    std::string tail;
    bool answered = false;
    Clock::time_point answered_at, last;
    static char buffer[1 << 16];
    for (;;) {
        const ssize_t n = read(far, buffer, sizeof buffer);
        if (n <= 0) break;
        last = Clock::now();
        d.bytes += static_cast<std::size_t>(n);
        if (answered) {
            d.bytes_after_answer += static_cast<std::size_t>(n);
            continue;
        }
        tail.append(buffer, static_cast<std::size_t>(n));
        if (tail.find(prompt_end) != std::string::npos) {
            answered = true;
            answered_at = Clock::now();
            if (write(far, "N", 1) != 1) break;
        }
        if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    }
    d.took = last - answered_at;
    d.ok = answered;
    return d;
}

// Runs the copy that shows a file on a new line of this kind; under strace
// when a log is named.
Display run_display(Kind kind, bool internal, const std::string& file, const char* strace_log) {
    Pair pair = make_pair(kind);
    const std::string socket_path = "/tmp/display_bench_view_" + std::to_string(getpid());
    std::vector<std::string> words;
    if (strace_log != nullptr) words = {"strace", "-f", "-c", "-o", strace_log};
    for (const std::string& word :
         {self_path, std::string("--show"), std::string(internal ? "internal" : "fossil"),
          std::to_string(pair.near), file, socket_path})
        words.push_back(word);
    const pid_t child = start_copy(words, pair.near);
    close(pair.near);
    Display d = read_display(pair.far);
    close(pair.far);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) d.ok = false;
    return d;
}

long strace_total(const char* log) {
    std::ifstream in(log);
    std::string line, last_total;
    while (std::getline(in, line))
        if (line.find(" total") != std::string::npos) last_total = line;
    // "100.00    0.012345           1      5432        12 total": the calls
    // column is the fourth.
    std::istringstream fields(last_total);
    std::string percent, seconds, per_call;
    long calls = -1;
    fields >> percent >> seconds >> per_call >> calls;
    return calls;
}

// System calls per KB of what the far end received, or -1.
double calls_per_kb(Kind kind, bool internal, const std::string& file, const std::string& empty) {
    char log[] = "/tmp/display_bench_strace_XXXXXX";
    const int log_fd = mkstemp(log);
    if (log_fd < 0) return -1;
    close(log_fd);
    const Display base = run_display(kind, internal, empty, log);
    const long base_calls = strace_total(log);
    const Display shown = run_display(kind, internal, file, log);
    const long shown_calls = strace_total(log);
    unlink(log);
    if (!shown.ok || base_calls < 0 || shown_calls < 0 || shown.bytes <= base.bytes) return -1;
    return static_cast<double>(shown_calls - base_calls) /
           (static_cast<double>(shown.bytes - base.bytes) / 1024);
}

// A text of about 4 MB in lines of about 41 bytes.
std::string make_file(const std::string& path, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    std::size_t written = 0;
    char line[64];
    for (long n = 1; written < size; ++n) {
        const int length =
            std::snprintf(line, sizeof line, "%08ld The quick brown fox jumps over\r\n", n);
        out.write(line, length);
        written += static_cast<std::size_t>(length);
    }
    return path;
}

bool strace_present() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

bool display_figures(const std::string& file, const std::string& empty) {
    const bool traced = strace_present();
    bool all_pass = true;
    double pty_fossil = 0;
    for (const Kind kind : {Kind::pty, Kind::socketpair, Kind::tcp}) {
        const double reference = plain_writes(kind);
        const Display d = run_display(kind, false, file, nullptr);
        const double rate = d.ok ? mb_per_second(d.bytes_after_answer, d.took) : 0;
        if (kind == Kind::pty) pty_fossil = rate;
        std::printf("%s: show_file %.1f MB/s, write() of 4 KB blocks %.1f MB/s (%.2f of it)\n",
                    name_of(kind), rate, reference, rate / reference);
        bool pass = true;
        if (kind == Kind::pty) {
            pass = rate >= reference / 2;
            std::printf("  target: at least half of write()  %s\n", pass ? "PASS" : "FAIL");
        } else if (kind == Kind::socketpair) {
            pass = rate >= 100;
            std::printf("  target: at least 100 MB/s  %s\n", pass ? "PASS" : "FAIL");
        }
        const double calls = traced ? calls_per_kb(kind, false, file, empty) : -1;
        const bool calls_pass = calls >= 0 && calls <= 2;
        if (traced)
            std::printf("  system calls per KB the caller received: %.2f (write() of 4 KB: 0.25)\n",
                        calls);
        else
            std::printf("  system calls per KB: strace is not installed\n");
        std::printf("  target: at most 2 system calls per KB  %s\n", calls_pass ? "PASS" : "FAIL");
        all_pass = all_pass && pass && calls_pass;
    }
    const Display d = run_display(Kind::pty, true, file, nullptr);
    const double internal = d.ok ? mb_per_second(d.bytes_after_answer, d.took) : 0;
    const bool internal_pass = internal >= 2;
    std::printf(
        "pty, built-in UART driver (INTERNAL): show_file %.1f MB/s, the FOSSIL's %.1f MB/s (%.2f "
        "of "
        "it)\n  target: at least 2 MB/s  %s\n",
        internal, pty_fossil, pty_fossil > 0 ? internal / pty_fossil : 0,
        internal_pass ? "PASS" : "FAIL");
    return all_pass && internal_pass;
}

// ---------------------------------------------------------------------------
// From a key to the whole screen

// Reads until the end of the stats screen (its last text, the prompt's
// colon in white) has arrived; false when the line ended first.
bool read_screen(int far) {
    static constexpr char screen_end[] = "\x1b[1;37m:";
    std::string seen;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(far, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(screen_end) != std::string::npos) return true;
    }
}

// The median time from a key to the whole next screen, in ms (-1 when the
// copy failed).
double key_to_screen_ms(Kind kind) {
    constexpr int rounds = 25;
    Pair pair = make_pair(kind);
    const pid_t child = start_copy({self_path, "--screens", std::to_string(pair.near)}, pair.near);
    close(pair.near);
    std::vector<double> times;
    if (read_screen(pair.far)) {
        for (int round = 0; round < rounds; ++round) {
            const auto start = Clock::now();
            if (write(pair.far, "x", 1) != 1 || !read_screen(pair.far)) break;
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
    }
    close(pair.far);
    waitpid(child, nullptr, 0);
    if (times.size() != rounds) return -1;
    std::sort(times.begin(), times.end());
    return times[rounds / 2];
}

bool screen_figures() {
    const double over_pair = key_to_screen_ms(Kind::socketpair);
    const double over_tcp = key_to_screen_ms(Kind::tcp);
    const bool pass = over_pair > 0 && over_tcp > 0 && over_tcp <= 2 * over_pair;
    std::printf(
        "key to the whole stats screen on a telnet line (median of 25): TCP socket with an "
        "ordinary "
        "client %.1f ms, socketpair %.1f ms (%.2f of it)\n  target: at most twice the socketpair's "
        " "
        "%s\n",
        over_tcp, over_pair, over_pair > 0 ? over_tcp / over_pair : 0, pass ? "PASS" : "FAIL");
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    // The copies are started from the scratch folder below.
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    self_path = length > 0 ? std::string(self, static_cast<std::size_t>(length)) : argv[0];
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 6 && std::string(argv[1]) == "--show") {
        show_args.internal = std::string(argv[2]) == "internal";
        show_args.fd = std::atoi(argv[3]);
        show_args.file = argv[4];
        show_args.viewer_socket = argv[5];
        return pc::boot(1, argv, show);
    }
    if (argc == 3 && std::string(argv[1]) == "--screens") {
        show_args.fd = std::atoi(argv[2]);
        return pc::boot(1, argv, screens);
    }
    const std::string folder = "/tmp/display_bench_" + std::to_string(getpid());
    mkdir(folder.c_str(), 0700);
    // The copies' files (the hang-up log of a call that ends) go there too.
    if (chdir(folder.c_str()) != 0) return 2;
    const std::string file = make_file(folder + "/BIG.TXT", file_size);
    const std::string empty = make_file(folder + "/EMPTY.TXT", 0);
    // "display" or "screens" runs only that part.
    const std::string only = argc == 2 ? argv[1] : "";
    const bool display_pass = only == "screens" || display_figures(file, empty);
    const bool screen_pass = only == "display" || screen_figures();
    unlink(file.c_str());
    unlink(empty.c_str());
    unlink((folder + "/HANG.TXT").c_str());
    rmdir(folder.c_str());
    return display_pass && screen_pass ? 0 : 1;
}
