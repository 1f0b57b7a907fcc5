// The Windows programs (build-win/, cross-built with mingw-w64) run under
// Wine as a Windows BBS runs them. A stand-in BBS (a Windows program of
// the tests) takes a telnet caller on 127.0.0.1, writes DOOR32.SYS with
// the accepted socket's handle and starts the door with that handle
// inherited; the caller here is the same telnet caller the Linux whole
// calls use. A whole game on FLIPSTK.EXE must leave FLIPSTK.DAT,
// MONTH.DAT and SCORES.ANS byte for byte as the Linux door leaves them
// for the same game: the Linux door's code plays it again on the test PC
// with the keys the caller typed, its clock standing at the DOS date and
// time of day the Windows door dealt at, so that it deals the same cards
// (found from the cards the caller saw turned). A local game is played in
// Wine's console, which Wine draws on a terminal with escape sequences.
//
// Wine keeps a prefix of its own for these tests (build-win/wine-calls),
// so that the end of the Windows suite's run, which stops its own
// server, never stops a call here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game/flow.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "tests/support/deals.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/key_pacer.h"
#include "tests/support/player_file.h"
#include "tests/support/program_reset.h"
#include "tests/support/pty_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/telnet_caller.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using testpc::at_prompt;
using testpc::Moment;
using testpc::rows_of;

const fs::path windows_build = FLIPSTK_WINDOWS_BINARY_DIR;
const fs::path flipstk_exe = windows_build / "flipstk.exe";
const fs::path standin_bbs = windows_build / "tests/windows/standin_bbs.exe";
const fs::path handle_door = windows_build / "tests/windows/handle_door.exe";
const fs::path console_probe = windows_build / "tests/windows/console_probe.exe";
const fs::path stakeview_exe = windows_build / "stakeview.exe";

// Generous: Wine starts its server for the first program, and the door
// pauses two seconds at many steps.
constexpr int wait_ms = 30000;

const std::string any_key = "Press [Any Key] To Continue:";
const std::string bet_prompt = "or enter your bet:";
const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
const std::string anna_before = testpc::player_record("Anna Carter", 2, money_100, 142842);

std::string shipped(const std::string& name) {
    std::ifstream in(fs::path(FLIPSTK_SOURCE_DIR) / "data" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::optional<std::string> wine64() {
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/wine64").c_str(), X_OK) == 0)
                return dir + "/wine64";
    }
    if (::access("/usr/lib/wine/wine64", X_OK) == 0) return "/usr/lib/wine/wine64";
    return {};
}

// Why these programs cannot be run here; empty when they can.
std::string missing(const std::vector<fs::path>& programs) {
    if (!wine64()) return "Wine (wine64) is not installed";
    for (const fs::path& program : programs)
        if (!fs::is_regular_file(program))
            return program.string() + " is not built (make windows, make windows-test-configure)";
    return "";
}

// A Unix path as a Windows program under Wine names it (drive Z: is /).
std::string windows_path(const fs::path& path) {
    std::string text = "Z:" + fs::absolute(path).string();
    for (char& c : text)
        if (c == '/') c = '\\';
    return text;
}

// The prefix these tests run Wine in, made once (by one test at a time).
std::string wine_prefix() {
    const std::string prefix = (windows_build / "wine-calls").string();
    const int lock = ::open((prefix + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock >= 0) ::flock(lock, LOCK_EX);
    if (!fs::exists(prefix + "/system.reg")) {
        const std::string boot = "WINEPREFIX=" + prefix +
                                 " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= " + *wine64() +
                                 " wineboot --init </dev/null >/dev/null 2>&1";
        EXPECT_EQ(std::system(boot.c_str()), 0) << boot;
    }
    if (lock >= 0) ::close(lock);
    return prefix;
}

// A Windows program run by Wine under a pty: Wine's console is drawn on
// it, and its keys are the console's.
testpc::RunOptions wine_options(const std::string& folder) {
    testpc::RunOptions options;
    options.folder = folder;
    options.environment = {"WINEPREFIX=" + wine_prefix(), "WINEDEBUG=-all",
                           "WINEDLLOVERRIDES=mscoree,mshtml=", "TZ=UTC0"};
    if (const char* home = std::getenv("HOME"))
        options.environment.push_back("HOME=" + std::string(home));
    return options;
}

// The stand-in BBS for one caller: listening on a port of its choosing,
// the door program started in the folder once the caller is there.
class StandinBbs {
  public:
    StandinBbs(const std::string& folder, const fs::path& door)
        : run_(*wine64(),
               {standin_bbs.string(), "0", windows_path(folder), windows_path(door), "1"},
               wine_options(folder)) {}

    // The port it said it listens on; 0 when it said none in time. The
    // words after the number show that the whole of it has arrived.
    int port() {
        const std::regex listening(".*Listening on 127\\.0\\.0\\.1:([0-9]+) for one caller.*");
        int port = 0;
        run_.pump_until(
            [&] {
                for (int r = 1; r <= 25 && port == 0; ++r) {
                    std::smatch m;
                    const std::string row = run_.row(r);
                    if (std::regex_match(row, m, listening)) port = std::stoi(m[1]);
                }
                return port != 0;
            },
            wait_ms);
        return port;
    }
    // A socket connected to it, -1 when it takes no call.
    int call() {
        const int at = port();
        if (at == 0) return -1;
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(at));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    testpc::PtyRun& console() { return run_; }

  private:
    testpc::PtyRun run_;
};

// Pumps until done, or false after the time-out.
bool pump_until(const std::function<void(int)>& pump, const std::function<bool()>& done,
                int timeout_ms = wait_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        pump(20);
    }
    return true;
}

// The program's exit code, or -1 when it did not end in time (or not by
// itself).
int exit_code(testpc::PtyRun& run, const std::function<void(int)>& pump) {
    if (!pump_until(pump, [&] { return !run.running(); })) return -1;
    const int status = run.wait_end(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------
// The stand-in BBS with a door that only talks on its handle

TEST(StandinBbs, HandsTheCallersSocketToTheDoorAndEndsWithItsExitCode) {
    if (const std::string why = missing({standin_bbs, handle_door}); !why.empty())
        GTEST_SKIP() << "not run: " << why;
    testpc::Folder folder("flipstk-standin");
    StandinBbs bbs(folder.path(), handle_door);
    const int fd = bbs.call();
    ASSERT_GE(fd, 0) << "the stand-in BBS took no call\n" << rows_of(bbs.console());
    testpc::TelnetCaller caller(fd, testpc::Terminal::Encoding::cp437);
    auto pump = [&](int ms) {
        bbs.console().pump(ms / 2);
        caller.pump(ms / 2);
    };
    ASSERT_TRUE(pump_until(pump, [&] { return caller.data().find("\r\n") != std::string::npos; }))
        << "the door said nothing on the handed socket";

    // The drop file a Windows BBS writes for a telnet call, the handle on
    // line 2, and the door's first words name the same handle: the door
    // reached the caller through it.
    const std::vector<std::string> drop = lines_of(folder.read("DOOR32.SYS"));
    ASSERT_EQ(drop.size(), 11u) << folder.read("DOOR32.SYS");
    EXPECT_EQ(drop[0], "2");
    EXPECT_GT(std::stoul(drop[1]), 0u);
    EXPECT_EQ(drop[5], "Anna Carter");
    EXPECT_EQ(drop[10], "1");
    EXPECT_EQ(caller.data(), "door 1 1: handle " + drop[1] + "\r\n");
    EXPECT_NE(folder.read("DOOR32.SYS").find("\r\n"), std::string::npos);

    caller.send("hello\r");
    ASSERT_TRUE(pump_until(pump, [&] {
        return caller.data().find("got ") != std::string::npos && caller.data().ends_with("\r\n");
    }));
    EXPECT_EQ(caller.data().substr(caller.data().find("got ")), "got hello\r\n");
    EXPECT_EQ(exit_code(bbs.console(), pump), 7);
}

// ---------------------------------------------------------------------------
// A whole DOOR32 call on FLIPSTK.EXE

// The Linux door's clock for the replay: the date and time of day stand
// where the Windows door's stood at its deal; keys and waits as the test
// PC's.
class AtTheDeal : public testpc::KeyPacer {
  public:
    AtTheDeal(testpc::TestPc& pc, const pc::Date& date, const pc::TimeOfDay& time)
        : KeyPacer(pc), date_(date), time_(time) {}
    pc::TimeOfDay time_of_day() override { return time_; }
    pc::Date date() override { return date_; }

  private:
    pc::Date date_;
    pc::TimeOfDay time_;
};

struct NodeFiles {
    std::string players, month, scores;
};

// A node's folder for the call: the welcome art, Anna Carter's record and
// the configuration naming DOOR32.SYS (the BBS writes that file).
void put_node_files(const std::function<void(const std::string&, const std::string&)>& put) {
    put("WELCOME.ANS", shipped("WELCOME.ANS"));
    put("FLIPSTK.DAT", anna_before);
    put("STAKZ1.CFG", "BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\n");
}

// The same game played by the Linux door's code on the test PC: the drop
// file the BBS wrote, as a local call (comm type 0), the same keys at the
// keyboard.
NodeFiles linux_game(const std::string& drop, const Moment& login, const testpc::Deal& deal,
                     const std::vector<std::string>& keys) {
    testpc::TestPc pc;
    testpc::reset_flipstk();
    const std::tm day = login.utc();
    AtTheDeal caller(pc, {day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, day.tm_wday},
                     testpc::time_of_day_at(deal.hundredths));
    pc::use_clock(&caller);
    put_node_files(
        [&](const std::string& name, const std::string& bytes) { pc.put_file(name, bytes); });
    testpc::DropFile local;
    local.lines = lines_of(drop);
    pc.put_file("DOOR32.SYS", local.set(1, "0").bytes());
    pc::set_command_line({"1"});
    for (const std::string& k : keys) caller.keys(k);
    EXPECT_EQ(pc.run(game::run_game), 0);
    EXPECT_EQ(caller.keys_left(), 0u);
    pc::use_clock(&pc.clock);
    return {pc.read_file("FLIPSTK.DAT"), pc.read_file("MONTH.DAT"), pc.read_file("SCORES.ANS")};
}

// What the caller saw of the game and typed: the moments around the login
// and the deal, the cards turned, and the keys (as typed at a keyboard).
struct SeenGame {
    Moment login, from, to;
    int cards[10] = {};
    std::vector<std::string> keys;
};

// A whole round played on the line: at each position half the money on
// higher when the card shows 8 or less, else on lower, to the round's
// conquest and the ranking list; at each key wait the caller's cursor at
// the prompt. The door ends with exit code 0.
void play_on_the_line(testpc::TelnetCaller& caller, testpc::PtyRun& sysop, SeenGame& seen) {
    auto pump = [&](int ms) {
        sysop.pump(ms / 2);
        caller.pump(ms / 2);
    };
    auto wait_for = [&](const std::string& prompt, const std::string& text,
                        const std::function<bool()>& also = {}) {
        ASSERT_TRUE(
            pump_until(pump, [&] { return at_prompt(caller, prompt, text) && (!also || also()); }))
            << "waiting for: " << prompt << "\n--- caller:\n"
            << rows_of(caller) << "--- sysop:\n"
            << rows_of(sysop);
    };
    // The keys on the line; the same keys at a keyboard for the replay,
    // where Enter is CR alone.
    auto type = [&](const std::string& keys, const std::string& at_keyboard) {
        caller.send(keys);
        seen.keys.push_back(at_keyboard);
    };
    ASSERT_NO_FATAL_FAILURE(wait_for(any_key, ""));
    EXPECT_EQ(caller.row(1).substr(0, 3), "\u2554");
    seen.login = Moment::now();
    type("x", "x");
    ASSERT_NO_FATAL_FAILURE(wait_for(any_key, "Players Current Stats"));
    EXPECT_EQ(caller.row(3), "Name         : Anna Carter");
    // The sysop's screen shows what the caller sees.
    EXPECT_TRUE(pump_until(
        pump, [&] { return sysop.shows("Name         : Anna Carter"); }, 5000))
        << rows_of(sysop);
    seen.from = Moment::now();
    type("x", "x");
    ASSERT_NO_FATAL_FAILURE(wait_for(bet_prompt, "Flipstakes v3.00 (Beta)"));
    seen.to = Moment::now();
    // A second either side, for a loaded machine's clock reading.
    seen.from.seconds -= 1;
    seen.to.seconds += 1;
    for (int position = 1; position <= 8; ++position) {
        SCOPED_TRACE(position);
        const std::string prompt = position == 8 ? "Bet [A]ll:" : bet_prompt;
        ASSERT_NO_FATAL_FAILURE(wait_for(prompt, "", [&] {
            return testpc::card_at(caller, testpc::position_slots[position]) != 0;
        }));
        const int card = testpc::card_at(caller, testpc::position_slots[position]);
        seen.cards[position] = card;
        // The first Enter as a telnet client sends it bare, CR NUL.
        type(position == 1 ? std::string("H\r\0", 3) : "H\r\n", "H\r");
        ASSERT_NO_FATAL_FAILURE(wait_for("[H]igher Or [L]ower:", ""));
        type(card <= 8 ? "H" : "L", card <= 8 ? "H" : "L");
    }
    ASSERT_NO_FATAL_FAILURE(wait_for(any_key, "You have conquered this round"));
    seen.cards[9] = testpc::card_at(caller, testpc::position_slots[9]);
    type("x", "x");
    ASSERT_NO_FATAL_FAILURE(wait_for(any_key, "Total Winnings"));
    type("x", "x");
    ASSERT_EQ(exit_code(sysop, pump), 0) << rows_of(sysop);
}

// The files the game left in the folder are those the Linux door leaves
// for the same game.
void expect_the_linux_doors_files(const testpc::Folder& folder, const SeenGame& seen) {
    // The deal of the cards turned; the spares were never shown, so any
    // deal that turns the same cards plays the same game.
    std::optional<testpc::Deal> dealt;
    for (const testpc::Deal& d : testpc::deals_between(seen.from, seen.to))
        if (std::equal(d.cards + 1, d.cards + 10, seen.cards + 1)) dealt = d;
    ASSERT_TRUE(dealt) << "no deal of the game's own between the moments turns these cards";
    const NodeFiles played{folder.read("FLIPSTK.DAT"), folder.read("MONTH.DAT"),
                           folder.read("SCORES.ANS")};
    ASSERT_NE(played.players, anna_before) << "the game saved no record";
    const NodeFiles linux = linux_game(folder.read("DOOR32.SYS"), seen.login, *dealt, seen.keys);
    EXPECT_EQ(played.players, linux.players);
    EXPECT_EQ(played.month, linux.month);
    EXPECT_EQ(played.scores, linux.scores);
    EXPECT_EQ(folder.read("HANG.TXT"), "");
}

// A DOOR32 call of the Windows door: the node's files in a scratch folder,
// the stand-in BBS that started the door for it, and its caller on the line.
class WindowsCall : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const std::string why = missing({standin_bbs, flipstk_exe}); !why.empty())
            GTEST_SKIP() << "not run: " << why;
        put_node_files(
            [&](const std::string& name, const std::string& bytes) { folder_.put(name, bytes); });
        bbs_.emplace(folder_.path(), flipstk_exe);
        const int fd = bbs_->call();
        ASSERT_GE(fd, 0) << "the stand-in BBS took no call\n" << rows_of(bbs_->console());
        caller_.emplace(fd, testpc::Terminal::Encoding::cp437);
    }

    testpc::Folder folder_{"flipstk-wincall"};
    std::optional<StandinBbs> bbs_;
    std::optional<testpc::TelnetCaller> caller_;
};

TEST_F(WindowsCall, AWholeDoor32GameLeavesTheFilesTheLinuxDoorLeaves) {
    SeenGame seen;
    ASSERT_NO_FATAL_FAILURE(play_on_the_line(*caller_, bbs_->console(), seen));
    expect_the_linux_doors_files(folder_, seen);
}

// STAKEVIEW.EXE in the node's folder watches a DOOR32 call of the Windows
// door over the node's pipe: it shows the node's screen, its Alt-C puts
// the caller in chat, what the sysop types there reaches the caller, Esc
// ends the chat, and Ctrl-] detaches while the call goes on.
class WindowsViewer : public WindowsCall {};

TEST_F(WindowsViewer, StakeviewWatchesTheCallAndItsSysopChatsWithTheCaller) {
    if (const std::string why = missing({stakeview_exe}); !why.empty())
        GTEST_SKIP() << "not run: " << why;
    StandinBbs& bbs = *bbs_;
    testpc::TelnetCaller& caller = *caller_;
    auto both = [&](int ms) {
        bbs.console().pump(ms / 2);
        caller.pump(ms / 2);
    };
    ASSERT_TRUE(pump_until(both, [&] { return at_prompt(caller, any_key); })) << rows_of(caller);

    testpc::PtyRun viewer(*wine64(), {stakeview_exe.string(), "1"}, wine_options(folder_.path()));
    auto all = [&](int ms) {
        both(ms / 2);
        viewer.pump(ms / 2);
    };
    auto caller_got = [&](const std::string& text) {
        return pump_until(all, [&] { return caller.data().find(text) != std::string::npos; });
    };
    ASSERT_TRUE(pump_until(
        all, [&] { return viewer.row(1).substr(0, 3) == "\u2554" && viewer.reads_keys(); }))
        << "the viewer does not show the welcome board\n"
        << rows_of(viewer);
    EXPECT_EQ(viewer.row(1), caller.row(1));
    viewer.send(
        "\x1b"
        "c");  // Alt-C, as a terminal sends it
    ASSERT_TRUE(caller_got("Chat mode enabled.")) << rows_of(caller);
    viewer.send("hello from the sysop");
    EXPECT_TRUE(caller_got("hello from the sysop")) << rows_of(caller);
    viewer.send("\x1b");
    EXPECT_TRUE(caller_got("Chat mode ended!")) << rows_of(caller);
    viewer.send("\x1d");  // Ctrl-]
    EXPECT_EQ(exit_code(viewer, all), 0) << rows_of(viewer);
    EXPECT_TRUE(viewer.shows("detached from node 1")) << rows_of(viewer);

    // The call goes on.
    caller.send("x");
    EXPECT_TRUE(caller_got("Players Current Stats")) << rows_of(caller);
}

// ---------------------------------------------------------------------------
// Wine's console on a terminal

// What the door's local game needs of Wine's console on a terminal with no
// display: cells written with WriteConsoleOutputW are drawn in their
// colours (a code page 437 glyph as its Unicode character), and keys
// typed on the terminal reach ReadConsoleInputW as key events.
TEST(WineConsole, CellsAreDrawnOnTheTerminalAndItsKeysArriveAsKeyEvents) {
    if (const std::string why = missing({console_probe}); !why.empty())
        GTEST_SKIP() << "not run: " << why;
    testpc::Folder folder("flipstk-console");
    testpc::PtyRun run(*wine64(), {console_probe.string()}, wine_options(folder.path()));
    ASSERT_TRUE(run.pump_until([&] { return run.shows("ready"); }, wait_ms)) << run.output();
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Probe\u2554"); }, 5000)) << rows_of(run);
    EXPECT_EQ(run.row(3), "    Probe\u2554");
    EXPECT_EQ(run.pc_colours(3, 5), std::make_pair(14, 1));  // yellow on blue
    struct Key {
        std::string typed, seen;
    } keys[] = {
        {"a", "key 65 97"},         // a letter: its virtual key and character
        {"\x1b[A", "key 38 0"},     // the up arrow
        {"\r", "key 13 13"},        // Enter
        {"\x1b[21~", "key 121 0"},  // F10
    };
    int row = 5;
    for (const Key& key : keys) {
        SCOPED_TRACE(key.seen);
        run.send(key.typed);
        ASSERT_TRUE(run.pump_until([&] { return run.row(row) != ""; }, 5000)) << rows_of(run);
        EXPECT_EQ(run.row(row), key.seen);
        ++row;
    }
    run.send("\x1b");
    const int status = run.wait_end(wait_ms);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A local game of FLIPSTK.EXE at the sysop's keyboard in Wine's console,
// played to its end as `make play` plays the Linux door's.
TEST(WindowsLocalGame, ALocalGameIsPlayedToItsEndInWinesConsole) {
    if (const std::string why = missing({flipstk_exe}); !why.empty())
        GTEST_SKIP() << "not run: " << why;
    testpc::Folder folder("flipstk-winplay");
    for (const char* name : {"WELCOME.ANS", "FLIPSTK.DOC", "STAKZ1.CFG"})
        folder.put(name, shipped(name));
    testpc::PtyRun run(*wine64(), {flipstk_exe.string(), "/L"}, wine_options(folder.path()));
    // Keys are typed once Wine's console has the terminal in raw mode: a
    // loaded machine may show the first prompt before, and keys typed then
    // would be the terminal's edited line, Enter a line feed.
    auto on = [&](const std::string& prompt, const std::string& text, const std::string& keys) {
        ASSERT_TRUE(run.pump_until([&] { return at_prompt(run, prompt, text) && run.reads_keys(); },
                                   wait_ms))
            << "waiting for: " << prompt << " / " << text << "\n"
            << rows_of(run);
        run.send(keys);
    };
    ASSERT_NO_FATAL_FAILURE(on(">", "Please enter your first name:", "Mary\r"));
    ASSERT_NO_FATAL_FAILURE(on(">", "Please enter your last name:", "Jones\r"));
    ASSERT_NO_FATAL_FAILURE(on(any_key, "", ""));
    EXPECT_EQ(run.row(1).substr(0, 3), "\u2554");
    run.send("x");
    ASSERT_NO_FATAL_FAILURE(on("Would you like instructions (Y/N):", "", "N"));
    ASSERT_NO_FATAL_FAILURE(on(any_key, "Players Current Stats", ""));
    EXPECT_TRUE(run.shows("Name         : Mary Jones"));
    EXPECT_TRUE(run.shows("Money       $: 100"));
    run.send("x");
    ASSERT_NO_FATAL_FAILURE(on(bet_prompt, "Flipstakes v3.00 (Beta)", "Q\r"));
    ASSERT_NO_FATAL_FAILURE(on(any_key, "Total Winnings", "x"));
    const int status = run.wait_end(wait_ms);
    ASSERT_TRUE(WIFEXITED(status)) << status << "\n" << rows_of(run);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::tm today = Moment::now().utc();
    EXPECT_EQ(folder.read("FLIPSTK.DAT"),
              testpc::player_record(
                  "Mary Jones", 2, money_100,
                  testpc::day_number(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday)));
    EXPECT_NE(folder.read("SCORES.ANS").find("Mary Jones"), std::string::npos);
}

}  // namespace
