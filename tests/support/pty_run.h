// A program run under a pty whose far side libvterm renders, so a test sees
// the cells, colours and terminal modes as a sysop's terminal would, and
// types keys the way a terminal sends them.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/stty_text.h"
#include "tests/support/terminal.h"

namespace testpc {

struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";  // empty: TERM not set
    std::string lang = "C.UTF-8";
    bool stdin_is_pty = true;
    bool stdout_is_pty = true;
    std::string folder;                    // the working directory; empty: the test's
    std::vector<std::string> environment;  // more NAME=value entries
    std::string stderr_path;               // where standard error goes; empty: the test's
    bool stderr_is_pty = false;            // standard error on the pty as well
    std::optional<termios> modes;          // the pty's modes at the start; empty: the system's
    // How the far side's terminal reads the bytes: a sysop's terminal takes
    // UTF-8, a caller's ANSI terminal code page 437.
    Terminal::Encoding encoding = Terminal::Encoding::utf8;
    // Descriptors of the test the program inherits, each under its number.
    std::vector<std::pair<int, int>> inherited;  // (the test's, the program's)
    // Another user the program runs as (a root test only), with the group
    // of the same number and no other groups; 0: the test's own.
    uid_t user = 0;
};

inline bool valid_utf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int more = lead < 0x80         ? 0
                   : (lead >> 5) == 6  ? 1
                   : (lead >> 4) == 14 ? 2
                   : (lead >> 3) == 30 ? 3
                                       : -1;
        if (more < 0 || i + more >= bytes.size() + (more == 0 ? 1 : 0)) return false;
        for (int k = 1; k <= more; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2) return false;
        i += more + 1;
    }
    return true;
}

// The probe run under a pty, its output rendered by libvterm. The test keeps
// the pty's slave open, so its modes can be read before, during and after
// the run.
class PtyRun : public Terminal {
  public:
    PtyRun(std::string program, const std::vector<std::string>& arguments, RunOptions options = {})
        : Terminal(options.rows, options.columns, options.encoding),
          options_(std::move(options)),
          program_(std::move(program)) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options_.rows);
        size.ws_col = static_cast<unsigned short>(options_.columns);
        termios* modes = options_.modes ? &*options_.modes : nullptr;
        if (openpty(&master_, &slave_, nullptr, modes, &size) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        tcgetattr(slave_, &before_);
        flags_before_ = fcntl(slave_, F_GETFL);
        start(arguments);
    }

    ~PtyRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    pid_t pid() const { return pid_; }
    // The path of the terminal the program runs on (the pty's slave).
    std::string terminal_path() const {
        const char* name = ttyname(slave_);
        return name != nullptr ? name : "";
    }
    const termios& modes_before() const { return before_; }
    termios modes_now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    // The status flags of the pty's open file (O_NONBLOCK and the like),
    // which the program's standard input and output share.
    int file_flags() const { return fcntl(slave_, F_GETFL); }
    int file_flags_before() const { return flags_before_; }
    const std::string& output() const { return output_; }
    // The processor time the program used, user and system, once it ended.
    long cpu_ms() const {
        auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000; };
        return ms(usage_.ru_utime) + ms(usage_.ru_stime);
    }

    // Whether the program has taken its terminal out of line mode, so that
    // what is typed reaches it key by key instead of as the terminal's
    // edited line.
    bool reads_keys() const {
        termios modes{};
        return master_ >= 0 && tcgetattr(master_, &modes) == 0 && (modes.c_lflag & ICANON) == 0;
    }

    // Types bytes as the terminal would send them.
    void send(std::string_view bytes) {
        ssize_t ignored = write(master_, bytes.data(), bytes.size());
        (void)ignored;
    }

    // The far side of the pty goes away, as a terminal closed or a modem
    // hanging up: the program's terminal hangs up.
    void hang_up() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    // The mouse reports the program has asked the terminal for (xterm's
    // private modes 1000, 1002 and 1003, and 1006 for their SGR form), read
    // from its output: the terminal emulator here takes only the first mode
    // of a request that sets several at once.
    struct MouseModes {
        bool reports = false;
        bool sgr = false;
    };
    MouseModes mouse_modes() const {
        MouseModes modes;
        for (std::size_t at = output_.find("\x1b[?"); at != std::string::npos;
             at = output_.find("\x1b[?", at + 1)) {
            std::size_t end = output_.find_first_not_of("0123456789;", at + 3);
            if (end == std::string::npos || (output_[end] != 'h' && output_[end] != 'l')) continue;
            const bool on = output_[end] == 'h';
            std::istringstream numbers(output_.substr(at + 3, end - at - 3));
            for (std::string number; std::getline(numbers, number, ';');) {
                if (number == "1000" || number == "1002" || number == "1003") modes.reports = on;
                if (number == "1006") modes.sgr = on;
            }
        }
        return modes;
    }
    bool mouse_reports() const { return mouse_modes().reports; }

    // A click of a mouse button (1 the left, 3 the right) on a cell, sent
    // as the terminal reports it in the form the program asked for, and not
    // at all while the program asked for no reports.
    void click(int row, int column, int button) {
        const MouseModes modes = mouse_modes();
        if (!modes.reports) return;
        const int code = button - 1;
        if (modes.sgr) {
            const std::string at =
                std::to_string(code) + ";" + std::to_string(column) + ";" + std::to_string(row);
            send("\x1b[<" + at + "M\x1b[<" + at + "m");
        } else {
            const auto byte = [](int value) { return static_cast<char>(32 + value); };
            send(std::string("\x1b[M") + byte(code) + byte(column) + byte(row) + "\x1b[M" +
                 byte(3) + byte(column) + byte(row));
        }
    }

    // The terminal's window changes size, as when the sysop drags it.
    void resize(int rows, int columns) {
        set_size(rows, columns);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // Reads what the program wrote for up to ms milliseconds.
    void pump(int ms) {
        if (master_ < 0) {
            // Nothing to read any more: only the time passes.
            poll(nullptr, 0, ms);
            return;
        }
        pollfd fd{master_, POLLIN, 0};
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (true) {
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            until - std::chrono::steady_clock::now())
                                            .count());
            if (poll(&fd, 1, std::max(left, 0)) <= 0) return;
            char buffer[4096];
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) return;
            output_.append(buffer, static_cast<std::size_t>(n));
            feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
    }

    // Reads until done() holds; false when it did not within the time.
    bool pump_until(const std::function<bool()>& done, int timeout_ms = 10000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(20);
        }
        return true;
    }

    bool running() {
        if (ended_) return false;
        if (wait4(pid_, &status_, WNOHANG, &usage_) == pid_) ended_ = true;
        return !ended_;
    }

    // Waits for the end, reading the output meanwhile; the wait status, or
    // -1 when the program did not end in time.
    int wait_end(int timeout_ms = 10000) {
        if (!pump_until([this] { return !running(); }, timeout_ms)) return -1;
        pump(50);
        return status_;
    }

  private:
    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = {"LANG=" + options_.lang, "PATH=/usr/bin:/bin"};
        if (!options_.term.empty()) environment.push_back("TERM=" + options_.term);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(name + ("=" + std::string(value)));
        // An entry of the options takes the place of one of the same name.
        for (const std::string& e : options_.environment) {
            if (const std::size_t equals = e.find('='); equals != std::string::npos) {
                const std::string name = e.substr(0, equals + 1);
                std::erase_if(environment,
                              [&](const std::string& had) { return had.starts_with(name); });
            }
            environment.push_back(e);
        }
        std::vector<char*> argv{const_cast<char*>(program_.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        int error_fd = options_.stderr_path.empty()
                           ? -1
                           : open(options_.stderr_path.c_str(),
                                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(options_.stdin_is_pty ? slave_ : null, STDIN_FILENO);
            dup2(options_.stdout_is_pty ? slave_ : null, STDOUT_FILENO);
            if (error_fd >= 0) dup2(error_fd, STDERR_FILENO);
            if (options_.stderr_is_pty) dup2(slave_, STDERR_FILENO);
            close(master_);
            close(slave_);
            for (const auto& [fd, number] : options_.inherited) {
                // dup2 onto itself would keep close-on-exec.
                if (fd == number) {
                    fcntl(fd, F_SETFD, 0);
                } else {
                    dup2(fd, number);
                }
            }
            // Nothing else of the test's (or of whatever started it) is
            // passed on: a descriptor the program is not given is closed.
            for (int fd = 3; fd < 1024; ++fd) {
                bool given = false;
                for (const auto& entry : options_.inherited) given = given || entry.second == fd;
                if (!given) close(fd);
            }
            if (!options_.folder.empty() && chdir(options_.folder.c_str()) != 0) _exit(126);
            if (options_.user != 0 && (setgroups(0, nullptr) != 0 || setgid(options_.user) != 0 ||
                                       setuid(options_.user) != 0))
                _exit(125);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        if (error_fd >= 0) close(error_fd);
        ASSERT_GT(pid_, 0) << "fork failed";
    }

    RunOptions options_;
    std::string program_;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    int flags_before_ = 0;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    rusage usage_{};
    std::string output_;
};

// The program ends by itself with exit code 0 and leaves the terminal as
// it found it: the same modes, the normal screen, the cursor shown, no
// mouse reports.
inline void expect_clean_end(PtyRun& run, int timeout_ms = 15000) {
    const int status = run.wait_end(timeout_ms);
    ASSERT_NE(status, -1) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    EXPECT_FALSE(run.alternate_screen());
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_FALSE(run.mouse_reports());
}

}  // namespace testpc
