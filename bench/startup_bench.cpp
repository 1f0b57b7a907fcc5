// How fast FLIPSTK starts and how much memory it takes to get there: the
// real program, as built (with its debugging information) and stripped,
// started in local mode under a pty in a node's folder, timed from the fork
// to the moment the sysop's terminal (libvterm) shows its first prompt, and
// its peak resident size (ru_maxrss from wait4) once it is ended there. The
// reference is a small ncurses program that starts, draws a screen with a
// prompt and waits for a key, run the same way in the same rounds. Targets:
// start-up and peak size at most twice the reference's, for both builds.
//
// An argument names another FLIPSTK to measure in place of the built one.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int rounds = 21;
constexpr double target_ratio = 2.0;
constexpr int rows = 25;
constexpr int columns = 80;
constexpr const char* prompt = "Please enter your first name:";

struct Program {
    const char* what;
    std::string path;
    std::vector<std::string> arguments;
};

// One start: milliseconds to the prompt and the peak resident size in KB;
// a negative time when the prompt never came.
struct Start {
    double ms = -1;
    long max_rss_kb = -1;
};

bool screen_shows(VTermScreen* screen, const char* text) {
    char cells[rows * columns * 4];
    const VTermRect all{0, rows, 0, columns};
    const std::size_t length = vterm_screen_get_text(screen, cells, sizeof cells - 1, all);
    return std::string(cells, length).find(text) != std::string::npos;
}

[[noreturn]] void run_child(const Program& program, const std::string& folder) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LANG", "C.UTF-8", 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.path.c_str()));
    for (const std::string& argument : program.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.path.c_str(), argv.data());
    _exit(127);
}

// Reads what the program draws into the terminal until the prompt shows,
// for 5 seconds at most.
bool wait_for_prompt(int master) {
    VTerm* terminal = vterm_new(rows, columns);
    vterm_set_utf8(terminal, 1);
    VTermScreen* screen = vterm_obtain_screen(terminal);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool shown = false;
    while (!shown && std::chrono::steady_clock::now() < give_up) {
        pollfd fd{master, POLLIN, 0};
        if (poll(&fd, 1, 100) <= 0) continue;
        char buffer[8192];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        vterm_input_write(terminal, buffer, static_cast<std::size_t>(got));
        shown = screen_shows(screen, prompt);
    }
    vterm_free(terminal);
    return shown;
}

Start start_once(const Program& program, const std::string& folder) {
    Start result;
    winsize size{};
    size.ws_row = rows;
    size.ws_col = columns;
    int master = -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) return result;
    if (child == 0) run_child(program, folder);
    const bool shown = wait_for_prompt(master);
    const auto stop = std::chrono::steady_clock::now();
    kill(child, SIGKILL);
    int status = 0;
    rusage usage{};
    const pid_t ended = wait4(child, &status, 0, &usage);
    close(master);
    if (ended == child) result.max_rss_kb = usage.ru_maxrss;
    if (shown) result.ms = std::chrono::duration<double, std::milli>(stop - start).count();
    return result;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double ms = -1;
    double max_rss_mb = -1;
    bool every_start_shown = true;
};

bool stripped_copy(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    const std::string command = "strip '" + to + "'";
    return std::system(command.c_str()) == 0 && fs::file_size(to) < fs::file_size(from);
}

// Prints one program's figures against the reference's and says whether
// both are within the target.
bool report(const Program& program, const Figures& door, const Figures& reference) {
    const double time_ratio = door.ms / reference.ms;
    const double size_ratio = door.max_rss_mb / reference.max_rss_mb;
    const bool time_pass = door.every_start_shown && time_ratio <= target_ratio;
    const bool size_pass = door.every_start_shown && size_ratio <= target_ratio;
    std::printf(
        "start-up to the first prompt, %-9s %6.2f ms, ncurses program %6.2f ms: "
        "%.2f times (target: at most %.0f)  %s\n",
        program.what, door.ms, reference.ms, time_ratio, target_ratio, time_pass ? "PASS" : "FAIL");
    std::printf(
        "peak resident size,           %-9s %6.2f MB, ncurses program %6.2f MB: "
        "%.2f times (target: at most %.0f)  %s\n",
        program.what, door.max_rss_mb, reference.max_rss_mb, size_ratio, target_ratio,
        size_pass ? "PASS" : "FAIL");
    if (!door.every_start_shown) std::printf("%s did not always show its prompt\n", program.what);
    return time_pass && size_pass;
}

}  // namespace

int main(int argc, char** argv) {
    char folder_name[] = "/tmp/flipstk-startup-XXXXXX";
    if (mkdtemp(folder_name) == nullptr) return 2;
    const std::string folder = folder_name;
    std::ofstream(folder + "/STAKZ1.CFG") << "; node 1\r\nBBSTYPE RA\r\nMAXTIME 30\r\n";

    const std::string flipstk = argc > 1 ? argv[1] : FLIPSTK_BINARY_DIR "/flipstk";
    const std::vector<Program> programs = {
        {"ncurses", BENCH_PROGRAM_DIR "/ncurses_screen", {}},
        {"built", flipstk, {"/L"}},
        {"stripped", folder + "/flipstk-stripped", {"/L"}},
    };
    if (!stripped_copy(flipstk, programs[2].path)) {
        std::printf("cannot make a stripped copy of %s\n", flipstk.c_str());
        return 2;
    }

    // The programs take turns in every round, so that each sees the same
    // load on the machine.
    std::vector<std::vector<double>> times(programs.size());
    std::vector<std::vector<long>> sizes(programs.size());
    std::vector<Figures> figures(programs.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < programs.size(); ++i) {
            const Start start = start_once(programs[i], folder);
            if (start.ms < 0) figures[i].every_start_shown = false;
            times[i].push_back(start.ms);
            sizes[i].push_back(start.max_rss_kb);
        }
    }
    fs::remove_all(folder);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        figures[i].ms = median(times[i]);
        figures[i].max_rss_mb = static_cast<double>(median(sizes[i])) / 1024.0;
    }

    if (!figures[0].every_start_shown) {
        std::printf("the ncurses program did not always show its prompt\n");
        return 1;
    }
    bool pass = true;
    for (std::size_t i = 1; i < programs.size(); ++i)
        pass = report(programs[i], figures[i], figures[0]) && pass;
    return pass ? 0 : 1;
}
