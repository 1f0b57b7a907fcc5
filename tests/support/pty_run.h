// A program run under a pty whose far side libvterm renders, so a test sees
// the cells, colours and terminal modes as a sysop's terminal would, and
// types keys the way a terminal sends them.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
};

// The terminal modes as `stty -g` prints them.
inline std::string stty_g(const termios& modes) {
    std::ostringstream out;
    out << std::hex << modes.c_iflag << ':' << modes.c_oflag << ':' << modes.c_cflag << ':'
        << modes.c_lflag;
    for (cc_t c : modes.c_cc) out << ':' << static_cast<unsigned>(c);
    out << ':' << cfgetispeed(&modes) << ':' << cfgetospeed(&modes);
    return out.str();
}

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
class PtyRun {
  public:
    PtyRun(std::string program, const std::vector<std::string>& arguments, RunOptions options = {})
        : options_(std::move(options)), program_(std::move(program)) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options_.rows);
        size.ws_col = static_cast<unsigned short>(options_.columns);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        tcgetattr(slave_, &before_);
        set_up_vterm();
        start(arguments);
    }

    ~PtyRun() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (vterm_ != nullptr) vterm_free(vterm_);
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }

    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    pid_t pid() const { return pid_; }
    const termios& modes_before() const { return before_; }
    termios modes_now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }
    const std::string& output() const { return output_; }
    bool alternate_screen() const { return alternate_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }
    // The terminal's cursor, row and column from 1.
    std::pair<int, int> cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
        return {pos.row + 1, pos.col + 1};
    }
    // The processor time the program used, user and system, once it ended.
    long cpu_ms() const {
        auto ms = [](const timeval& t) { return t.tv_sec * 1000L + t.tv_usec / 1000; };
        return ms(usage_.ru_utime) + ms(usage_.ru_stime);
    }

    // Types bytes as the terminal would send them.
    void send(std::string_view bytes) {
        ssize_t ignored = write(master_, bytes.data(), bytes.size());
        (void)ignored;
    }

    // The terminal's window changes size, as when the sysop drags it.
    void resize(int rows, int columns) {
        vterm_set_size(vterm_, rows, columns);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }

    // Reads what the program wrote for up to ms milliseconds.
    void pump(int ms) {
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
            vterm_input_write(vterm_, buffer, static_cast<std::size_t>(n));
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

    // The text of a row (1-based) as UTF-8, trailing blanks cut.
    std::string row(int row) const {
        std::string text;
        int rows = 0, columns = 0;
        vterm_get_size(vterm_, &rows, &columns);
        for (int column = 1; column <= columns; ++column) {
            VTermScreenCell c = cell(row, column);
            char32_t ch = c.chars[0] == 0 ? U' ' : c.chars[0];
            append_utf8(text, ch);
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    bool shows(const std::string& text) const {
        int rows = 0, columns = 0;
        vterm_get_size(vterm_, &rows, &columns);
        for (int r = 1; r <= rows; ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }

    // The PC colour (0-15) a terminal colour stands for; -1 for the
    // terminal's default colour or one that is not of the 16.
    int pc_colour(VTermColor colour) const {
        static constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if ((colour.type & VTERM_COLOR_DEFAULT_MASK) != 0) return -1;
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            int index = colour.indexed.idx;
            return index < 16 ? pc_of_ansi[index & 7] + (index & 8) : -1;
        }
        VTermState* state = vterm_obtain_state(vterm_);
        for (int index = 0; index < 16; ++index) {
            VTermColor entry;
            vterm_state_get_palette_color(state, index, &entry);
            vterm_state_convert_color_to_rgb(state, &entry);
            if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
                entry.rgb.blue == colour.rgb.blue)
                return pc_of_ansi[index & 7] + (index & 8);
        }
        return -1;
    }

    VTermColor rgb(VTermColor colour) const {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return colour;
    }

  private:
    static void append_utf8(std::string& out, char32_t ch) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0x800) {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (ch >> 12));
            out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }

    static int on_bell(void* user) {
        ++static_cast<PtyRun*>(user)->bells_;
        return 1;
    }

    static int on_property(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<PtyRun*>(user);
        if (property == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean;
        if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
        return 1;
    }

    void set_up_vterm() {
        vterm_ = vterm_new(options_.rows, options_.columns);
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_enable_altscreen(screen_, 1);
        callbacks_.settermprop = on_property;
        callbacks_.bell = on_bell;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }

    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = {"LANG=" + options_.lang, "PATH=/usr/bin:/bin"};
        if (!options_.term.empty()) environment.push_back("TERM=" + options_.term);
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                environment.push_back(name + ("=" + std::string(value)));
        for (const std::string& e : options_.environment) environment.push_back(e);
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
            close(master_);
            close(slave_);
            if (!options_.folder.empty() && chdir(options_.folder.c_str()) != 0) _exit(126);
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
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    rusage usage_{};
    std::string output_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
    int bells_ = 0;
};

// The program ends by itself with exit code 0 and leaves the terminal as
// it found it: the same modes, the normal screen, the cursor shown.
inline void expect_clean_end(PtyRun& run, int timeout_ms = 15000) {
    const int status = run.wait_end(timeout_ms);
    ASSERT_NE(status, -1) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    EXPECT_FALSE(run.alternate_screen());
    EXPECT_TRUE(run.cursor_visible());
}

}  // namespace testpc
