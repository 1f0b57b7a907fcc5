// The sysop's side of the real FLIPSTK on a terminal (a pty that libvterm
// renders): the status row with its colours and the time running down, the
// help window of Alt-H, and the shell of Alt-D, whose command interpreter
// gets the sysop's terminal and never the caller's line (a second pty).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string shell_probe = std::string(TEST_PROGRAM_DIR) + "/shell_probe";

// A folder with the shipped files, as `make play` makes it.
class DoorFolder : public testpc::Folder {
  public:
    DoorFolder() : Folder("flipstk-sysop") {
        for (const char* name : {"WELCOME.ANS", "FLIPSTK.DOC", "STAKZ1.CFG"})
            fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / name, fs::path(path()) / name);
    }
};

std::string file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The time on the status row: from column 70 to the row's end.
std::string time_shown(const testpc::PtyRun& run) {
    const std::string row = run.row(25);
    return row.size() >= 70 ? row.substr(69) : "";
}

std::string repeated(const std::string& glyph, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += glyph;
    return all;
}

void on(testpc::PtyRun& run, const std::string& text, const std::string& keys,
        const std::function<void()>& pump_more = {}) {
    ASSERT_TRUE(run.pump_until([&] {
        if (pump_more) pump_more();
        return run.shows(text);
    })) << "waiting for: "
        << text;
    run.send(keys);
}

TEST(SysopSide, TheStatusRowCountsDownAndAltHDrawsTheHelpWindow) {
    DoorFolder folder;
    testpc::RunOptions options;
    options.folder = folder.path();
    options.environment = {"COMSPEC=/no/such/program"};
    testpc::PtyRun run(flipstk, {"/L"}, options);

    on(run, "Please enter your first name:", "Mary\r");
    on(run, "Please enter your last name:", "Jones\r");
    ASSERT_TRUE(run.pump_until([&] { return run.row(25).starts_with("Mary Jones"); }));

    // The name at column 1, "title - Node 0" centred (32 bytes from column
    // 24), the minutes and seconds left at column 70, all white on blue.
    const std::string row = run.row(25);
    EXPECT_EQ(row.find("Flipstakes v3.00 BETA-4 - Node 0"), 23u) << row;
    const std::string first = time_shown(run);
    EXPECT_TRUE(first.starts_with("119:") || first.starts_with("118:")) << first;
    for (int c = 1; c <= 80; ++c) {
        const VTermScreenCell cell = run.cell(25, c);
        EXPECT_EQ(run.pc_colour(cell.fg), 15) << c;
        EXPECT_EQ(run.pc_colour(cell.bg), 1) << c;
    }
    EXPECT_TRUE(run.pump_until([&] { return time_shown(run) != first; }, 5000))
        << "the time stood at " << first;

    // Alt-D with a COMSPEC that cannot be started: the two lines, then the
    // wait goes on without a word more.
    run.send(
        "\x1b"
        "d");
    ASSERT_TRUE(
        run.pump_until([&] { return run.shows("Sysop dropping to Dos, please stand-by...."); }));

    // Alt-H: the help window over the text window, the cursor at row 20.
    run.send(
        "\x1b"
        "h");
    ASSERT_TRUE(run.pump_until([&] { return run.shows("<<< (DOOR HELP WINDOW) >>>"); }));
    run.pump(100);
    EXPECT_EQ(run.row(1), "\u2554" + repeated("\u2550", 78) + "\u2557");
    EXPECT_EQ(run.row(23), "\u255a" + repeated("\u2550", 78) + "\u255d");
    EXPECT_NE(run.row(8).find("Alt-H: Help (This Screen)"), std::string::npos);
    EXPECT_NE(run.row(22).find("Flipstakes v3.00 BETA-4"), std::string::npos);
    const VTermScreenCell title = run.cell(2, 40);
    EXPECT_EQ(run.pc_colour(title.fg), 14);
    EXPECT_EQ(run.pc_colour(title.bg), 1);
    EXPECT_EQ(run.cursor(), (std::pair{20, 1}));
    EXPECT_FALSE(run.shows("Sysop dropping to Dos"));  // the text window was cleared
    EXPECT_TRUE(run.row(25).starts_with("Mary Jones"));

    // The game goes on; the statistics screen has the status row too.
    run.send("x");
    on(run, "Would you like instructions (Y/N):", "N");
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Players Current Stats"); }));
    EXPECT_TRUE(run.row(25).starts_with("Mary Jones"));
    EXPECT_NE(time_shown(run), "");
    run.send("x");
    on(run, "or enter your bet:", "Q\r");
    on(run, "Total Winnings", "x");
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Returning To BBS;  Please Wait!"); }));
    testpc::expect_clean_end(run);
}

// The caller's line: a pty whose master the test reads as the caller.
class CallerPty {
  public:
    CallerPty() {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty failed";
            return;
        }
        tcgetattr(slave_, &found_);
        path_ = ttyname(slave_);
    }
    ~CallerPty() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    CallerPty(const CallerPty&) = delete;
    CallerPty& operator=(const CallerPty&) = delete;

    const std::string& path() const { return path_; }
    const termios& modes_found() const { return found_; }
    // What the door has sent so far, read without waiting.
    const std::string& received() {
        pollfd fd{master_, POLLIN, 0};
        char buffer[4096];
        while (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }
    void send(const std::string& bytes) {
        ssize_t ignored = write(master_, bytes.data(), bytes.size());
        (void)ignored;
    }

  private:
    int master_ = -1, slave_ = -1;
    termios found_{};
    std::string path_;
    std::string received_;
};

// The probe's report, one map of its lines per run.
std::vector<std::map<std::string, std::string>> probe_runs(const std::string& report) {
    std::vector<std::map<std::string, std::string>> runs;
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);) {
        if (line == "run") {
            runs.emplace_back();
            continue;
        }
        if (runs.empty()) continue;
        const std::size_t blank = line.find(' ');
        runs.back()[line.substr(0, blank)] =
            blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    return runs;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A caller on a line of its own and two shells in a row. The test's own
// descriptors of the line reach the door as a BBS may leave them open to
// it; the interpreter must not get them either. While each runs,
// the interpreter has the sysop's terminal as its standard input, output
// and error, in the modes the terminal had before the door, holds no
// descriptor of the caller's line, and finds the line given back as it was
// found; afterwards the door has its terminal modes again and the call
// goes on over the line.
TEST(SysopSide, TheShellGetsTheConsoleAndNeverTheCallersLine) {
    CallerPty caller;
    DoorFolder folder;
    folder.put("STAKZ1.CFG",
               "BBSTYPE GAP\r\nBBSFILE DOOR.SYS\r\nCOMDEVICE " + caller.path() + "\r\n");
    folder.put("DOOR.SYS", file_bytes(fs::path(FLIPSTK_SOURCE_DIR) / "tests/door/data/DOOR.SYS"));
    const std::string report = folder.path() + "/probe.txt";
    testpc::RunOptions options;
    options.folder = folder.path();
    options.environment = {"COMSPEC=" + shell_probe, "SHELL_PROBE_REPORT=" + report,
                           "SHELL_PROBE_LINE=" + caller.path()};
    testpc::PtyRun run(flipstk, {"1"}, options);
    auto serve_line = [&] { caller.received(); };

    ASSERT_TRUE(run.pump_until([&] {
        serve_line();
        return run.shows("Press [Any Key] To Continue:") &&
               caller.received().find("To Continue") != std::string::npos;
    })) << caller.received();
    EXPECT_TRUE(run.row(25).starts_with("Anna Carter"));
    const std::string door_modes = testpc::stty_g(run.modes_now());

    for (std::size_t shell = 1; shell <= 2; ++shell) {
        SCOPED_TRACE(shell);
        run.send(
            "\x1b"
            "d");
        ASSERT_TRUE(run.pump_until([&] {
            serve_line();
            return probe_runs(folder.read("probe.txt")).size() == shell &&
                   testpc::stty_g(run.modes_now()) == door_modes;
        })) << folder.read("probe.txt");
        EXPECT_EQ(count_of(caller.received(), "Sysop dropping to Dos, please stand-by...."), shell);
        // The sysop's screen drawn again as the door left it.
        EXPECT_TRUE(run.pump_until([&] { return run.row(25).starts_with("Anna Carter"); }, 2000));
        EXPECT_TRUE(run.shows("Sysop dropping to Dos, please stand-by...."));
    }

    // The call goes on over the line, opened again.
    caller.send("x");
    on(run, "Would you like instructions (Y/N):", "", serve_line);
    caller.send("N");
    on(run, "Players Current Stats", "", serve_line);
    caller.send("x");
    on(run, "or enter your bet:", "", serve_line);
    caller.send("Q\r");
    on(run, "Total Winnings", "", serve_line);
    caller.send("x");
    ASSERT_TRUE(run.pump_until(
        [&] {
            serve_line();
            return !run.running();
        },
        15000));
    EXPECT_NE(caller.received().find("Returning To BBS;  Please Wait!"), std::string::npos);
    testpc::expect_clean_end(run);

    const auto runs = probe_runs(file_bytes(report));
    ASSERT_EQ(runs.size(), 2u);
    for (const auto& probe : runs) {
        EXPECT_EQ(probe.at("fd0"), run.terminal_path());
        EXPECT_EQ(probe.at("fd1"), run.terminal_path());
        EXPECT_EQ(probe.at("fd2"), run.terminal_path());
        EXPECT_NE(probe.at("fd0"), caller.path());
        EXPECT_EQ(probe.at("open"), "0 1 2");
        EXPECT_EQ(probe.at("line_held"), "0");
        EXPECT_EQ(probe.at("stdin"), testpc::stty_g(run.modes_before()));
        EXPECT_EQ(probe.at("line"), testpc::stty_g(caller.modes_found()));
    }
}

}  // namespace
