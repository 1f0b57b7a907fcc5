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
#include <utility>
#include <vector>

#include "pc/cp437.h"
#include "pc/keyboard.h"
#include "tests/support/pty_run.h"

namespace {

const std::string probe_path = std::string(TEST_PROGRAM_DIR) + "/console_probe";

using testpc::RunOptions;
using testpc::stty_g;
using testpc::valid_utf8;

// The console probe run under a pty.
class PtyRun : public testpc::PtyRun {
  public:
    PtyRun(const std::vector<std::string>& arguments, RunOptions options = {})
        : testpc::PtyRun(probe_path, arguments, std::move(options)) {}
};

// ---- Cells and colours -------------------------------------------------------

// What the probe puts in cell k of its "cells" screen.
std::uint8_t byte_of(int k) {
    return static_cast<std::uint8_t>(k % 256);
}
std::uint8_t attr_of(int k) {
    return static_cast<std::uint8_t>((k % 256 + k / 256 * 67) % 256);
}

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

std::ostream& operator<<(std::ostream& out, const BlinkCase& c) {
    return out << c.argument;
}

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

TEST(Console, AnEightColourTerminalShowsBrightAsBoldAndDarkBackgrounds) {
    RunOptions options;
    options.term = "xterm";
    PtyRun run({"cells", "noblink"}, options);
    auto wrong_cells = [&] {
        std::string wrong;
        for (int k = 0; k < 80 * 25; ++k) {
            VTermScreenCell c = run.cell(k / 80 + 1, k % 80 + 1);
            int attr = attr_of(k);
            int fg = run.pc_colour(c.fg), bg = run.pc_colour(c.bg);
            // Light grey on black may come in the terminal's own colours.
            bool own_colours = fg == -1 && bg == -1 && (attr & 0x77) == 0x07;
            bool right =
                (c.chars[0] == 0 ? U' ' : c.chars[0]) == pc::cp437_to_unicode(byte_of(k)) &&
                (own_colours || (fg == (attr & 7) && bg == ((attr >> 4) & 7))) &&
                (c.attrs.bold != 0) == ((attr & 8) != 0);
            if (!right) wrong += " " + std::to_string(k);
        }
        return wrong;
    };
    EXPECT_TRUE(run.pump_until([&] { return wrong_cells().empty(); })) << wrong_cells();
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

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
    // The cursor is at the top left: the rows above the notice show the
    // screen's top left corner.
    bool shown = run.pump_until([&] { return cell_mismatches(run, true, 9, 40).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, true, 9, 40);
    EXPECT_EQ(run.row(10), "Screen 80x25 on a 40x10 terminal: rows");
    EXPECT_TRUE(run.cell(10, 1).attrs.reverse);
    run.pump(200);
    EXPECT_TRUE(run.running());
    EXPECT_TRUE(valid_utf8(run.output()));

    run.resize(25, 80);
    shown = run.pump_until([&] { return cell_mismatches(run, true, 25, 80).empty(); });
    EXPECT_TRUE(shown) << cell_mismatches(run, true, 25, 80);
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

// A terminal smaller than the screen shows the part around the cursor, so
// the prompt waiting for a key is in view, and its last row says which part
// it is.
TEST(Console, ATerminalSmallerThanTheScreenKeepsThePromptInViewAndSaysSo) {
    struct Case {
        const char* what;
        int rows, columns;
        const char* mode;
        const char* first_row;  // what the terminal's first row shows
        int prompt_row;         // the terminal row with the prompt
        const char* prompt;
        const char* notice;
        std::pair<int, int> cursor;
    } cases[] = {
        {"60x20 terminal",
         20,
         60,
         "",
         "ine 6",
         19,
         "lace your bet, from 1 to 100, or press Q and Enter to end:",
         "Screen 80x25 on a 60x20 terminal: rows 6-24, columns 2-61",
         {19, 60}},
        {"50-line mode on 80x25",
         25,
         80,
         "8x8",
         "line 26",
         24,
         "Place your bet, from 1 to 100, or press Q and Enter to end:",
         "Screen 80x50 on a 80x25 terminal: rows 26-49, columns 1-80",
         {24, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunOptions options;
        options.rows = c.rows;
        options.columns = c.columns;
        PtyRun run({"prompt", c.mode}, options);
        ASSERT_TRUE(run.pump_until([&] { return run.row(c.prompt_row) == c.prompt; }))
            << run.row(c.prompt_row);
        run.pump(100);
        EXPECT_EQ(run.row(1), c.first_row);
        EXPECT_EQ(run.row(c.rows), c.notice);
        EXPECT_EQ(run.cursor(), c.cursor);
        EXPECT_TRUE(run.cursor_visible());
        run.send("x");
        EXPECT_EQ(run.wait_end(), 0);
    }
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
    int exit_code;  // -1: ends by a signal
    int ended_by_signal;
    bool exit_chain;  // the exit chain ran and the last picture was written
};

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << e.name;
}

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
                      Ending{"SecondSigtermWhileBusy", "busy", 2, SIGTERM, 128 + SIGTERM, 0, false},
                      Ending{"Segfault", "segv", 0, 0, -1, SIGSEGV, false},
                      Ending{"Abort", "abort", 0, 0, -1, SIGABRT, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Whoever closes a call may send SIGTERM and the hang-up of the terminal
// follows at once (socat does so for a program it runs on a pty): two
// different signals before the program's next wait. The end is already
// due, so the second changes nothing and the exit chain still runs. The
// system may deliver the two in either order.
TEST(Console, AHangUpRightAfterASigtermStillEndsThroughTheExitChain) {
    for (const auto& [first, second] : {std::pair{SIGTERM, SIGHUP}, std::pair{SIGHUP, SIGTERM}}) {
        SCOPED_TRACE(first == SIGTERM ? "SIGTERM, SIGHUP" : "SIGHUP, SIGTERM");
        PtyRun run({"wait"});
        ASSERT_TRUE(run.pump_until([&] { return run.shows("mode wait"); }));
        kill(run.pid(), first);
        kill(run.pid(), second);
        const int status = run.wait_end();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_TRUE(WEXITSTATUS(status) == 128 + SIGTERM || WEXITSTATUS(status) == 128 + SIGHUP)
            << WEXITSTATUS(status);
        EXPECT_TRUE(run.shows("exit chain ran")) << run.row(3);
        EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    }
}

TEST(Console, RunTimeErrorStaysReadableAfterTheEnd) {
    PtyRun run({"error"});
    EXPECT_EQ(run.wait_end(), 106 << 8);
    EXPECT_TRUE(run.shows("Runtime error 106"));
    EXPECT_FALSE(run.alternate_screen());
}

TEST(Console, AChildGetsTheTerminalInItsNormalModesAndThePictureComesBack) {
    PtyRun run({"child"});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("mode child"); }));
    run.send("x");
    // While the child runs: the modes the terminal had, the cursor shown,
    // the normal screen.
    ASSERT_TRUE(run.pump_until([&] { return !run.alternate_screen(); }));
    EXPECT_EQ(stty_g(run.modes_now()), stty_g(run.modes_before()));
    EXPECT_TRUE(run.cursor_visible());
    // Taken back: raw again, and the whole picture drawn anew.
    ASSERT_TRUE(run.pump_until([&] { return run.shows("back from the child"); }));
    EXPECT_TRUE(run.alternate_screen());
    EXPECT_EQ(run.modes_now().c_lflag & ICANON, 0u);
    EXPECT_EQ(run.row(1), "Console probe");
    EXPECT_EQ(run.row(2), "mode child");
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
}

TEST(Console, ATonePlayedRingsTheTerminalsBell) {
    PtyRun run({"bell"});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("mode bell"); }));
    run.pump(100);
    EXPECT_EQ(run.bells(), 1);
    run.send("x");
    EXPECT_EQ(run.wait_end(), 0);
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
    {"Alt-C",
     "\x1b"
     "c",
     0, 46},
    {"Alt-D",
     "\x1b"
     "d",
     0, 32},
    {"Alt-E",
     "\x1b"
     "e",
     0, 18},
    {"Alt-F",
     "\x1b"
     "f",
     0, 33},
    {"Alt-H",
     "\x1b"
     "h",
     0, 35},
    {"Alt-I",
     "\x1b"
     "i",
     0, 23},
    {"Alt-D shifted",
     "\x1b"
     "D",
     0, 32},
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

// A scratch file for the probe to write into, removed at the end.
class ProbeFile {
  public:
    ProbeFile() {
        int fd = mkstemp(path_);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
    }
    ~ProbeFile() { std::remove(path_); }
    const char* path() const { return path_; }

  private:
    char path_[32] = "/tmp/console-probe-XXXXXX";
};

// The keystrokes the probe's "keys" mode recorded, as (ascii, scan).
std::vector<std::pair<int, int>> recorded_keys(const ProbeFile& file) {
    std::ifstream in(file.path());
    std::vector<std::pair<int, int>> read;
    int ascii = 0, scan = 0;
    while (in >> ascii >> scan) read.emplace_back(ascii, scan);
    return read;
}

TEST(Console, TypedKeysArriveAsBiosKeystrokes) {
    ProbeFile file;
    int count = static_cast<int>(std::size(key_cases));
    PtyRun run({"keys", file.path(), std::to_string(count)});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("ready for keys"); }));
    for (const KeyCase& key : key_cases) {
        run.send(key.bytes);
        run.pump(120);  // longer than an Esc waits for its sequence
    }
    int status = run.wait_end();
    std::vector<std::pair<int, int>> read = recorded_keys(file);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(read.size(), std::size(key_cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i], std::make_pair(key_cases[i].ascii, key_cases[i].scan))
            << key_cases[i].name;
    }
}

// A paste arrives while the program is busy (here: a pause of 1.5 s). The
// buffer takes 15 keys; the rest waits in the terminal and follows in order,
// nothing is dropped with a beep, and the pause with a full buffer is slept,
// not spent polling a terminal that always has input.
TEST(Console, APasteLongerThanTheBufferArrivesWholeAndInOrder) {
    ProbeFile file;
    std::string paste;
    for (int i = 0; i < 199; ++i) paste += static_cast<char>((i % 3 == 0 ? 'A' : 'a') + i % 26);
    paste += '\r';
    PtyRun run({"keys", file.path(), std::to_string(paste.size()), "1500"});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("ready for keys"); }));
    run.send(paste);
    EXPECT_EQ(run.wait_end(), 0);

    std::vector<std::pair<int, int>> read = recorded_keys(file);
    std::string typed;
    for (auto [ascii, scan] : read) typed += static_cast<char>(ascii);
    EXPECT_EQ(typed, paste);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read.back(), std::make_pair(13, 28));
    EXPECT_EQ(run.bells(), 0);
    EXPECT_LT(run.cpu_ms(), 750);
}

// A flush throws away the whole paste, the part still in the terminal too.
TEST(Console, AFlushDiscardsAllThatWasTypedAhead) {
    ProbeFile file;
    PtyRun run({"keys", file.path(), "2", "500", "flush"});
    ASSERT_TRUE(run.pump_until([&] { return run.shows("ready for keys"); }));
    run.send(std::string(40, 'z'));
    ASSERT_TRUE(run.pump_until([&] { return run.shows("flushed"); }));
    run.send("ok");
    EXPECT_EQ(run.wait_end(), 0);
    EXPECT_EQ(recorded_keys(file),
              (std::vector<std::pair<int, int>>{{'o', pc::scan::of_ascii('o')},
                                                {'k', pc::scan::of_ascii('k')}}));
}

// TERM unset or naming a type this machine does not know: the console
// drives the terminal as xterm-256color and says so once on standard
// error; a known TERM is used as it is, without a word.
TEST(Console, AnUnsetOrUnknownTermFallsBackToACommonTypeAndSaysSoOnce) {
    struct Case {
        const char* term;
        const char* note;
    } cases[] = {
        {"", "console_probe: TERM is not set; using xterm-256color\n"},
        {"no-such-terminal",
         "console_probe: the terminal type \"no-such-terminal\" is unknown here; using "
         "xterm-256color\n"},
        {"xterm-256color", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        ProbeFile errors;
        RunOptions options;
        options.term = c.term;
        options.stderr_path = errors.path();
        PtyRun run({"wait"}, options);
        ASSERT_TRUE(run.pump_until([&] { return run.shows("mode wait"); }));
        EXPECT_TRUE(run.alternate_screen());
        EXPECT_EQ(run.modes_now().c_lflag & ICANON, 0u);
        run.send("x");
        EXPECT_EQ(run.wait_end(), 0);
        std::ifstream in(errors.path());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.note);
    }
}

// ---- Headless ----------------------------------------------------------------------

struct HeadlessCase {
    const char* name;
    bool stdin_is_pty;
    bool stdout_is_pty;
};

std::ostream& operator<<(std::ostream& out, const HeadlessCase& c) {
    return out << c.name;
}

class ConsoleHeadless : public ::testing::TestWithParam<HeadlessCase> {};

TEST_P(ConsoleHeadless, WithoutATerminalNothingStartsAndNoKeysArrive) {
    ProbeFile file;
    RunOptions options;
    options.stdin_is_pty = GetParam().stdin_is_pty;
    options.stdout_is_pty = GetParam().stdout_is_pty;
    PtyRun run({"headless", file.path()}, options);
    run.pump(100);
    run.send("abc\r\x1bOA");
    int status = run.wait_end();
    std::ifstream in(file.path());
    std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
