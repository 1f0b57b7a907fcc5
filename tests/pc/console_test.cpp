// The console on a real terminal: the probe program runs under a pty whose
// far side is read back through libvterm, so the tests see the cells, the
// colours and the terminal modes as a sysop's terminal would, and type keys
// into it the way a terminal sends them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/cp437.h"

namespace {

const std::string probe_path = std::string(TEST_PROGRAM_DIR) + "/console_probe";

struct RunOptions {
    int rows = 25;
    int columns = 80;
    std::string term = "xterm-256color";
    std::string lang = "C.UTF-8";
    bool stdin_is_pty = true;
    bool stdout_is_pty = true;
};

// The terminal modes as `stty -g` prints them.
std::string stty_g(const termios& modes) {
    std::ostringstream out;
    out << std::hex << modes.c_iflag << ':' << modes.c_oflag << ':' << modes.c_cflag << ':'
        << modes.c_lflag;
    for (cc_t c : modes.c_cc) out << ':' << static_cast<unsigned>(c);
    out << ':' << cfgetispeed(&modes) << ':' << cfgetospeed(&modes);
    return out.str();
}

bool valid_utf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char lead = static_cast<unsigned char>(bytes[i]);
        int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2
                               : (lead >> 3) == 30   ? 3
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
    PtyRun(const std::vector<std::string>& arguments, RunOptions options = {})
        : options_(options) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(options.rows);
        size.ws_col = static_cast<unsigned short>(options.columns);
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
        if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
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
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }

    void start(const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = {"TERM=" + options_.term, "LANG=" + options_.lang,
                                                "PATH=/usr/bin:/bin"};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) environment.push_back(name + ("=" + std::string(value)));
        std::vector<char*> argv{const_cast<char*>(probe_path.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(options_.stdin_is_pty ? slave_ : null, STDIN_FILENO);
            dup2(options_.stdout_is_pty ? slave_ : null, STDOUT_FILENO);
            close(master_);
            close(slave_);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(null);
        ASSERT_GT(pid_, 0) << "fork failed";
    }

    RunOptions options_;
    int master_ = -1;
    int slave_ = -1;
    termios before_{};
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    std::string output_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
};

// ---- Cells and colours -------------------------------------------------------

// What the probe puts in cell k of its "cells" screen.
std::uint8_t byte_of(int k) { return static_cast<std::uint8_t>(k % 256); }
std::uint8_t attr_of(int k) { return static_cast<std::uint8_t>((k % 256 + k / 256 * 67) % 256); }

// Every cell of the probe's screen within rows x columns against what the
// terminal shows; the first mismatches described, empty when all agree.
std::string cell_mismatches(const PtyRun& run, bool blink, int rows, int columns) {
    std::ostringstream out;
    int wrong = 0;
    for (int k = 0; k < 80 * 25; ++k) {
        int row = k / 80 + 1, column = k % 80 + 1;
        if (row > rows || column > columns) continue;
        VTermScreenCell c = run.cell(row, column);
        char32_t glyph = c.chars[0] == 0 ? U' ' : c.chars[0];
        int attr = attr_of(k);
        int fg = attr & 15;
        int bg = blink ? (attr >> 4) & 7 : attr >> 4;
        bool blinking = blink && (attr & 0x80) != 0;
        int shown_fg = run.pc_colour(c.fg), shown_bg = run.pc_colour(c.bg);
        if (glyph != pc::cp437_to_unicode(byte_of(k)) || shown_fg != fg || shown_bg != bg ||
            (c.attrs.blink != 0) != blinking) {
            if (++wrong <= 8)
                out << "row " << row << " column " << column << ": byte " << int(byte_of(k))
                    << " attr " << attr << " shows U+" << std::hex << unsigned(glyph) << std::dec
                    << " fg " << shown_fg << " bg " << shown_bg << " blink " << c.attrs.blink
                    << "\n";
        }
    }
    if (wrong > 8) out << "... " << wrong << " cells wrong\n";
    return out.str();
}

struct BlinkCase {
    const char* argument;
    bool blink;
};

class ConsoleCells : public ::testing::TestWithParam<BlinkCase> {};

TEST_P(ConsoleCells, EveryByteInEveryAttributeShowsItsGlyphAndColours) {
    BlinkCase param = GetParam();
    PtyRun run({"cells", param.argument});
    bool shown = run.pump_until([&] { return cell_mismatches(run, param.blink, 25, 80).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, param.blink, 25, 80);
    // Box drawing and blocks come out as the Unicode box characters.
    struct Box {
        int k;
        char32_t glyph;
    } boxes[] = {{0xC4, U'\u2500'}, {0xB3, U'\u2502'}, {0xDA, U'\u250C'},
                 {0xC9, U'\u2554'}, {0xCD, U'\u2550'}, {0xDB, U'\u2588'}};
    for (Box box : boxes)
        EXPECT_EQ(run.cell(box.k / 80 + 1, box.k % 80 + 1).chars[0], box.glyph) << box.k;
    EXPECT_TRUE(valid_utf8(run.output()));
    run.send("x");
    int status = run.wait_end();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(BlinkOnAndOff, ConsoleCells,
                         ::testing::Values(BlinkCase{"blink", true}, BlinkCase{"noblink", false}),
                         [](const auto& info) { return std::string(info.param.argument); });

TEST(Console, GlyphsComeOutAsUtf8UnderTheCLocale) {
    RunOptions options;
    options.lang = "C";
    PtyRun run({"cells", "noblink"}, options);
    bool shown = run.pump_until([&] { return cell_mismatches(run, false, 25, 80).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, false, 25, 80);
    EXPECT_TRUE(valid_utf8(run.output()));
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

TEST(Console, SmallTerminalShowsTheTopLeftAndRedrawsWhenItGrows) {
    RunOptions options;
    options.rows = 10;
    options.columns = 40;
    PtyRun run({"cells", "blink"}, options);
    bool shown = run.pump_until([&] { return cell_mismatches(run, true, 10, 40).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, true, 10, 40);
    run.pump(200);
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(valid_utf8(run.output()));

    run.resize(25, 80);
    shown = run.pump_until([&] { return cell_mismatches(run, true, 25, 80).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, true, 25, 80);
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

TEST(Console, MonochromeModesShowGreys) {
    PtyRun run({"mono", "noblink"});
    ASSERT_TRUE(run.pump_until([&] { return run.cell(1, 2).chars[0] == U'\u263A'; }));
    run.pump(200);
    std::string wrong;
    for (int k = 0; k < 80 * 25; ++k) {
        VTermScreenCell c = run.cell(k / 80 + 1, k % 80 + 1);
        for (VTermColor colour : {run.rgb(c.fg), run.rgb(c.bg)}) {
            if (colour.rgb.red != colour.rgb.green || colour.rgb.green != colour.rgb.blue)
                wrong += " " + std::to_string(k);
        }
    }
    EXPECT_EQ(wrong, "");
    // Brighter colours stay brighter: white over light grey over dark grey.
    auto grey = [&](int k) { return run.rgb(run.cell(k / 80 + 1, k % 80 + 1).fg).rgb.red; };
    // Cells 15, 7 and 8 carry attributes 0Fh, 07h and 08h.
    EXPECT_GT(grey(15), grey(7));
    EXPECT_GT(grey(7), grey(8));
    EXPECT_GT(grey(8), grey(0));
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

TEST(Console, FortyColumnModeShowsFortyColumns) {
    PtyRun run({"wide"});
    ASSERT_TRUE(run.pump_until([&] { return run.row(2) == "second row"; }));
    EXPECT_EQ(run.row(1), "forty columns wide.....................|");
    EXPECT_EQ(run.pc_colour(run.cell(1, 40).fg), 14);
    EXPECT_EQ(run.pc_colour(run.cell(1, 40).bg), 1);
    // Nothing of the screen lies beyond column 40.
    EXPECT_NE(run.pc_colour(run.cell(1, 41).bg), 1);
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

// ---- Endings -------------------------------------------------------------------

struct Ending {
    const char* name;
    const char* mode;
    int signals_sent;  // how many times `signal` is sent once the probe shows
    int signal;
    int exit_code;       // -1: ends by a signal
    int ended_by_signal;
    bool exit_chain;     // the exit chain ran and the last picture was written
};

class ConsoleEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(ConsoleEnding, TerminalModesComeBackExactly) {
    Ending end = GetParam();
    PtyRun run({end.mode});
    std::string banner = "mode " + std::string(end.mode);
    // A crash leaves the alternate screen at once, so the banner may be gone
    // from the screen by the time it is looked at; it was in the output.
    ASSERT_TRUE(run.pump_until([&] { return run.shows(banner) || !run.running(); }));
    EXPECT_NE(run.output().find(banner), std::string::npos) << run.output();
    if (end.signals_sent > 0) {
        // While the console runs, the terminal is in raw mode.
        termios during = run.modes_now();
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_TRUE(run.alternate_screen());
    }
    for (int i = 0; i < end.signals_sent; ++i) {
        kill(run.pid(), end.signal);
        run.pump(100);
    }
    int status = run.wait_end();
    ASSERT_NE(status, -1) << "the probe did not end";
    if (end.exit_code >= 0) {
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), end.exit_code);
    } else {
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), end.ended_by_signal);
    }
    EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    EXPECT_FALSE(run.alternate_screen());
    EXPECT_TRUE(run.cursor_visible());
    if (end.exit_chain) {
        // The last picture stays on the terminal's normal screen.
        EXPECT_TRUE(run.shows("Console probe")) << run.row(1);
        EXPECT_TRUE(run.shows("exit chain ran")) << run.row(3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EveryEnd, ConsoleEnding,
    ::testing::Values(Ending{"Halt", "halt", 0, 0, 7, 0, true},
                      Ending{"RunTimeError", "error", 0, 0, 106, 0, true},
                      Ending{"SigtermWhileWaiting", "wait", 1, SIGTERM, 128 + SIGTERM, 0, true},
                      Ending{"SigintWhileWaiting", "wait", 1, SIGINT, 128 + SIGINT, 0, true},
                      Ending{"SighupWhileWaiting", "wait", 1, SIGHUP, 128 + SIGHUP, 0, true},
                      Ending{"SecondSigtermWhileBusy", "busy", 2, SIGTERM, 128 + SIGTERM, 0,
                             false},
                      Ending{"Segfault", "segv", 0, 0, -1, SIGSEGV, false},
                      Ending{"Abort", "abort", 0, 0, -1, SIGABRT, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, RunTimeErrorStaysReadableAfterTheEnd) {
    PtyRun run({"error"});
    EXPECT_EQ(run.wait_end(), 106 << 8);
    EXPECT_TRUE(run.shows("Runtime error 106"));
    EXPECT_FALSE(run.alternate_screen());
}

// ---- Keys ------------------------------------------------------------------------

struct KeyCase {
    const char* name;
    const char* bytes;
    int ascii;
    int scan;
};

const KeyCase key_cases[] = {
    {"Enter", "\r", 13, 28},
    {"Backspace 7F", "\x7f", 8, 14},
    {"Backspace 08", "\x08", 8, 14},
    {"Tab", "\t", 9, 15},
    {"lone Esc", "\x1b", 27, 1},
    {"Up", "\x1bOA", 0, 72},
    {"Down", "\x1bOB", 0, 80},
    {"Left", "\x1bOD", 0, 75},
    {"Right", "\x1bOC", 0, 77},
    {"Up, normal cursor mode", "\x1b[A", 0, 72},
    {"Home", "\x1bOH", 0, 71},
    {"End", "\x1bOF", 0, 79},
    {"PgUp", "\x1b[5~", 0, 73},
    {"PgDn", "\x1b[6~", 0, 81},
    {"Ins", "\x1b[2~", 0, 82},
    {"Del", "\x1b[3~", 0, 83},
    {"F1", "\x1bOP", 0, 59},
    {"F2", "\x1bOQ", 0, 60},
    {"F3", "\x1bOR", 0, 61},
    {"F4", "\x1bOS", 0, 62},
    {"F5", "\x1b[15~", 0, 63},
    {"F6", "\x1b[17~", 0, 64},
    {"F7", "\x1b[18~", 0, 65},
    {"F8", "\x1b[19~", 0, 66},
    {"F9", "\x1b[20~", 0, 67},
    {"F10", "\x1b[21~", 0, 68},
    {"Alt-C", "\x1b" "c", 0, 46},
    {"Alt-D", "\x1b" "d", 0, 32},
    {"Alt-E", "\x1b" "e", 0, 18},
    {"Alt-F", "\x1b" "f", 0, 33},
    {"Alt-H", "\x1b" "h", 0, 35},
    {"Alt-I", "\x1b" "i", 0, 23},
    {"Alt-D shifted", "\x1b" "D", 0, 32},
    {"letter a", "a", 'a', 30},
    {"letter Z", "Z", 'Z', 44},
    {"digit 1", "1", '1', 2},
    {"blank", " ", ' ', 57},
    {"Ctrl-C", "\x03", 3, 46},
    {"Ctrl-S", "\x13", 19, 31},
    {"Ctrl-K", "\x0b", 11, 37},
    {"e acute", "\xc3\xa9", 0x82, 0},
    {"one half", "\xc2\xbd", 0xAB, 0},
};

TEST(Console, TypedKeysArriveAsBiosKeystrokes) {
    char path[] = "/tmp/console-keys-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    int count = static_cast<int>(std::size(key_cases));
    PtyRun run({"keys", path, std::to_string(count)});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("ready for keys"); }));
    for (const KeyCase& key : key_cases) {
        run.send(key.bytes);
        run.pump(120);  // longer than an Esc waits for its sequence
    }
    int status = run.wait_end();
    std::ifstream in(path);
    std::vector<std::pair<int, int>> read;
    int ascii = 0, scan = 0;
    while (in >> ascii >> scan) read.emplace_back(ascii, scan);
    std::remove(path);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(read.size(), std::size(key_cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i], std::make_pair(key_cases[i].ascii, key_cases[i].scan))
            << key_cases[i].name;
    }
}

// ---- Headless ----------------------------------------------------------------------

struct HeadlessCase {
    const char* name;
    bool stdin_is_pty;
    bool stdout_is_pty;
};

class ConsoleHeadless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(ConsoleHeadless, WithoutATerminalNothingStartsAndNoKeysArrive) {
    char path[] = "/tmp/console-headless-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    RunOptions options;
    options.stdin_is_pty = GetParam().stdin_is_pty;
    options.stdout_is_pty = GetParam().stdout_is_pty;
    PtyRun run({"headless", path}, options);
    run.pump(100);
    run.send("abc\r\x1bOA");
    int status = run.wait_end();
    std::ifstream in(path);
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(report, "active 0\nkeys 0\n");
    EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    EXPECT_FALSE(run.alternate_screen());
}

INSTANTIATE_TEST_SUITE_P(StdinOrStdoutNotATerminal, ConsoleHeadless,
                         ::testing::Values(HeadlessCase{"StdinNotATerminal", false, true},
                                           HeadlessCase{"StdoutNotATerminal", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
