// Whole calls of the built door started the way today's BBS packages start
// it: the caller on a socket or on the door's standard input and output,
// named by the drop file itself (DOOR32.SYS, DOOR.SYS line 1), with a
// telnet client on the socket; and a UTF-8 caller. Shown here: the caller's
// screen is the sysop's, no telnet option byte is taken for a key, the
// client's Enter and Backspace work, and a UTF-8 terminal shows the board's
// code page 437 glyphs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/telnet_caller.h"
#include "tests/support/telnet_client.h"
#include "tests/support/terminal.h"

namespace {

namespace fs = std::filesystem;
using testpc::at_prompt;
using testpc::cells_of;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
constexpr int timeout_ms = 20000;
constexpr int door_fd = 7;

const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
const std::string anna_before = testpc::player_record("Anna Carter", 2, money_100, 142842);

using testpc::TelnetCaller;

// A node's folder: the shipped welcome art, Anna Carter's record, the drop
// file and a configuration naming it.
class NodeFolder : public testpc::Folder {
  public:
    NodeFolder(const std::string& type, const std::string& drop_name, const std::string& drop,
               const std::string& more = "")
        : Folder("flipstk-handle") {
        fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                      fs::path(path()) / "WELCOME.ANS");
        put("FLIPSTK.DAT", anna_before);
        put(drop_name, drop);
        put("STAKZ1.CFG", "BBSTYPE " + type + "\r\nBBSFILE " + drop_name + "\r\n" + more);
    }
};

testpc::RunOptions door_options(const NodeFolder& folder, int socket) {
    testpc::RunOptions options;
    options.folder = folder.path();
    options.environment = {"TZ=UTC0"};
    if (socket >= 0) options.inherited = {{socket, door_fd}};
    return options;
}

// Pumps both sides until done, or fails after the time-out.
bool pump_until(const std::function<void(int)>& pump, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        pump(20);
    }
    return true;
}

// A call on a socket: the door under the sysop's pty, the caller on the
// other end of the socket (or a real telnet client's pty).
struct SocketCall {
    std::unique_ptr<testpc::PtyRun> door;
    std::function<const testpc::Terminal&()> caller;
    std::function<void(const std::string&)> type;
    std::function<void(int)> pump_caller;

    void pump(int ms) {
        door->pump(ms / 2);
        pump_caller(ms / 2);
    }
    // The caller at the prompt, and the caller's cells the sysop's.
    void wait_for(const std::string& prompt, const std::string& text = "") {
        const bool shown = pump_until([this](int ms) { pump(ms); },
                                      [&] {
                                          return at_prompt(caller(), prompt, text) &&
                                                 cells_of(*door) == cells_of(caller());
                                      });
        ASSERT_TRUE(shown) << "waiting for: " << prompt << "\n--- caller:\n"
                           << cells_of(caller()) << "--- sysop:\n"
                           << cells_of(*door);
    }
    void expect_end() {
        ASSERT_TRUE(pump_until([this](int ms) { pump(ms); }, [&] { return !door->running(); }))
            << "the door did not end";
        const int status = door->wait_end(0);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
};

// A whole game: the stats of the player named, a bet of 10 typed as 15,
// Backspace (DEL) and 0 with the first Enter, Higher, then Q with the
// second Enter. An Enter read as two keys, or a DEL taken as '.', shows as
// a wrong bet or an extra key at the prompts after it.
void play_a_game(SocketCall& call, const std::string& name,
                 const std::string& first_enter = std::string("\r\0", 2),
                 const std::string& second_enter = "\r\n") {
    ASSERT_NO_FATAL_FAILURE(call.wait_for("Press [Any Key] To Continue:"));
    call.type("x");
    if (name != "Anna Carter") {
        ASSERT_NO_FATAL_FAILURE(call.wait_for("Would you like instructions (Y/N):"));
        call.type("n");
    }
    ASSERT_NO_FATAL_FAILURE(call.wait_for("Press [Any Key] To Continue:", "Players Current Stats"));
    EXPECT_EQ(call.caller().row(3), "Name         : " + name);
    call.type("x");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("or enter your bet:"));
    const std::string money = call.caller().row(1);
    call.type(
        "15\x7f"
        "0" +
        first_enter);
    ASSERT_NO_FATAL_FAILURE(call.wait_for("[H]igher Or [L]ower:"));
    call.type("H");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("or enter your bet:"));
    // Won, lost or a tie: the money moved by the bet of 10 or half of it.
    const std::regex had("  You have \\$([0-9]+),.*");
    std::smatch before, after;
    const std::string now = call.caller().row(1);
    ASSERT_TRUE(std::regex_match(money, before, had)) << money;
    ASSERT_TRUE(std::regex_match(now, after, had)) << now;
    const int moved = std::stoi(after[1]) - std::stoi(before[1]);
    EXPECT_TRUE(moved == 10 || moved == -10 || moved == -5) << money << " / " << now;
    call.type("Q" + second_enter);
    ASSERT_NO_FATAL_FAILURE(call.wait_for("Press [Any Key] To Continue:", "Total Winnings"));
    call.type("x");
    ASSERT_NO_FATAL_FAILURE(call.expect_end());
}

// ---------------------------------------------------------------------------
// The drop file names a socket

struct HandleCase {
    std::string name;
    std::string type;       // BBSTYPE
    std::string drop_name;  // the file name
    std::string source;     // a real drop file under the test data, or a fixture's name
    bool real;
    std::string player;  // as the stats show the name
};

void PrintTo(const HandleCase& c, std::ostream* os) {
    *os << c.name;
}

std::optional<std::string> drop_file_of(const HandleCase& c) {
    if (!c.real) {
        testpc::DropFile drop = testpc::fixture(c.source);
        drop.set(1, "COM0:SOCKET" + std::to_string(door_fd));
        return drop.bytes();
    }
    const fs::path path = fs::path(TESTDATA_DIR) / "dropfiles" / c.source;
    if (std::string_view(TESTDATA_DIR).empty() || !fs::is_regular_file(path)) return {};
    std::ifstream file(path, std::ios::binary);
    testpc::DropFile drop;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        drop.lines.push_back(line);
    }
    // A telnet call on the socket the test hands down.
    drop.set(1, "2").set(2, std::to_string(door_fd));
    return drop.bytes();
}

class HandleCall : public ::testing::TestWithParam<HandleCase> {};

const HandleCase handle_cases[] = {
    {"Door32SynchronetRemote", "DOOR32", "DOOR32.SYS", "synchronet-remote/DOOR32.SYS", true,
     "Joseph Sample"},
    {"Door32SynchronetNoAnsi", "DOOR32", "DOOR32.SYS", "synchronet-remote-noansi-native/DOOR32.SYS",
     true, "Joseph Sample"},
    {"Door32SynchronetLocal", "DOOR32", "DOOR32.SYS", "synchronet-local/DOOR32.SYS", true,
     "Joseph Sample"},
    {"Door32EnigmaNode3", "DOOR32", "DOOR32.SYS", "enigma-node3/door32.sys", true, "Joseph Sample"},
    {"Door32EnigmaNode11", "DOOR32", "DOOR32.SYS", "enigma-node11/door32.sys", true, "Nighthawk"},
    {"Door32Ec2game", "DOOR32", "DOOR32.SYS", "repo-greenm01-ec2game/door32.sys", true,
     "Mason Green"},
    {"Door32MgAdvent", "DOOR32", "DOOR32.SYS", "repo-robbiew-mg_advent/door32.sys", true,
     "Robbie Whiting"},
    {"DoorSysSocket", "GAP", "DOOR.SYS", "DOOR.SYS", false, "Anna Carter"},
};

INSTANTIATE_TEST_SUITE_P(DropFiles, HandleCall, ::testing::ValuesIn(handle_cases),
                         [](const auto& info) { return info.param.name; });

TEST_P(HandleCall, AWholeGameOnTheSocketTheDropFileNames) {
    const HandleCase& c = GetParam();
    const std::optional<std::string> drop = drop_file_of(c);
    if (!drop) GTEST_SKIP() << "the real drop files are not on this machine";
    NodeFolder folder(c.type, c.drop_name, *drop);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    // An ANSI caller reads code page 437; a caller without ANSI as well.
    TelnetCaller caller(ends[0], testpc::Terminal::Encoding::cp437);
    SocketCall call;
    call.door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"},
                                                 door_options(folder, ends[1]));
    ::close(ends[1]);
    call.caller = [&]() -> const testpc::Terminal& { return caller; };
    call.type = [&](const std::string& keys) { caller.send(keys); };
    call.pump_caller = [&](int ms) { caller.pump(ms); };
    // The client's own option talk before its first key.
    caller.send(std::string("\xff\xfb\x18\xff\xfd\x01\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 15));

    if (c.name == "Door32SynchronetNoAnsi") {
        // Emulation 0: the game's refusal of a caller without ANSI, in
        // plain text.
        ASSERT_NO_FATAL_FAILURE(call.expect_end());
        EXPECT_NE(caller.data().find("Sorry, Flipstakes requires Ansi Graphics to play!"),
                  std::string::npos)
            << caller.data();
        EXPECT_EQ(caller.data().find('\x1b'), std::string::npos);
    } else {
        ASSERT_NO_FATAL_FAILURE(play_a_game(call, c.player));
    }
    EXPECT_EQ(caller.wire().substr(0, 15),
              std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15));
    // The client's offer of its terminal type was refused, and nothing the
    // door sent was an unknown escape.
    EXPECT_NE(caller.wire().find("\xff\xfe\x18"), std::string::npos);
    EXPECT_EQ(caller.data().find("Fossil"), std::string::npos);
}

// The socket the BBS handed over is the BBS's as well: nothing the door
// does to it outlives the door, not even when the door is killed.
TEST(HandedSocket, AKilledDoorLeavesTheBbssSocketAsItWas) {
    NodeFolder folder("DOOR32", "DOOR32.SYS",
                      testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int bbs = ends[1];  // the BBS keeps its copy
    const int flags_before = ::fcntl(bbs, F_GETFL);
    TelnetCaller caller(ends[0], testpc::Terminal::Encoding::cp437);
    testpc::PtyRun door(flipstk, {"1"}, door_options(folder, bbs));
    ASSERT_TRUE(pump_until(
        [&](int ms) {
            door.pump(ms / 2);
            caller.pump(ms / 2);
        },
        [&] { return caller.shows("Press [Any Key] To Continue:"); }));
    ::kill(door.pid(), SIGKILL);
    EXPECT_NE(door.wait_end(timeout_ms), -1);
    EXPECT_EQ(::fcntl(bbs, F_GETFL), flags_before);
    EXPECT_EQ(::fcntl(bbs, F_GETFL) & O_NONBLOCK, 0);
    ::close(bbs);
}

// A handle that is open but no line (a file, /dev/null) has no caller
// behind it: the door says so and stops as for a missing device, and logs
// no hang-up.
TEST(HandedSocket, AHandleThatIsNoLineIsNamedAndTheDoorStops) {
    for (const char* path : {"WELCOME.ANS", "/dev/null"}) {
        SCOPED_TRACE(path);
        NodeFolder folder("DOOR32", "DOOR32.SYS",
                          testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
        const std::string file = path[0] == '/' ? path : folder.path() + "/" + path;
        const int handle = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(handle, 0);
        testpc::PtyRun door(flipstk, {"1"}, door_options(folder, handle));
        ::close(handle);
        const int status = door.wait_end(timeout_ms);
        ASSERT_NE(status, -1) << "the door did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        int named = 0;
        for (int r = 1; r <= 25; ++r)
            if (door.row(r) == "COM1 is FD " + std::to_string(door_fd) + ": a file, not a line")
                named = r;
        ASSERT_NE(named, 0) << testpc::cells_of(door);
        EXPECT_EQ(door.row(named + 1), "Fossil Driver Not Installed.  Aborting Program!");
        EXPECT_EQ(folder.read("HANG.TXT"), "");
        EXPECT_EQ(folder.read("FLIPSTK.DAT"), anna_before);
    }
}

// ---------------------------------------------------------------------------
// A real telnet client

using testpc::Listener;
using testpc::telnet_client;
using testpc::telnet_options;

TEST(TelnetClient, AWholeGameOnARealTelnetClientLooksAsTheSysopsScreen) {
    const std::optional<std::string> telnet = telnet_client();
    if (!telnet) GTEST_SKIP() << "no telnet client on this machine (Debian package telnet)";
    Listener listener;
    testpc::PtyRun client(*telnet, {"127.0.0.1", std::to_string(listener.port)}, telnet_options());
    const int accepted = listener.accept_within(timeout_ms);
    ASSERT_GE(accepted, 0) << "the client did not connect";

    NodeFolder folder("DOOR32", "DOOR32.SYS",
                      testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
    SocketCall call;
    call.door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"},
                                                 door_options(folder, accepted));
    ::close(accepted);
    call.caller = [&]() -> const testpc::Terminal& { return client; };
    call.type = [&](const std::string& keys) { client.send(keys); };
    call.pump_caller = [&](int ms) { client.pump(ms); };
    // The client's Enter is whatever it makes of a CR from its terminal.
    ASSERT_NO_FATAL_FAILURE(play_a_game(call, "Anna Carter", "\r", "\r"));
    EXPECT_EQ(folder.read("SCORES.ANS").find("Anna Carter") != std::string::npos, true);
}

// A 0xFF from the door (a no-break space the sysop types in chat) reaches
// the client's terminal as one byte: the door doubled it, the client read
// the pair as one.
TEST(TelnetClient, AByte255FromTheDoorArrivesAsOneByte) {
    const std::optional<std::string> telnet = telnet_client();
    if (!telnet) GTEST_SKIP() << "no telnet client on this machine (Debian package telnet)";
    Listener listener;
    testpc::PtyRun client(*telnet, {"127.0.0.1", std::to_string(listener.port)}, telnet_options());
    const int accepted = listener.accept_within(timeout_ms);
    ASSERT_GE(accepted, 0) << "the client did not connect";
    NodeFolder folder("DOOR32", "DOOR32.SYS",
                      testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
    testpc::PtyRun door(flipstk, {"1"}, door_options(folder, accepted));
    ::close(accepted);
    auto pump_until_shown = [&](const std::string& text) {
        return pump_until(
            [&](int ms) {
                door.pump(ms / 2);
                client.pump(ms / 2);
            },
            [&] { return client.shows(text); });
    };
    ASSERT_TRUE(pump_until_shown("Press [Any Key] To Continue:"));
    door.send(
        "\x1b"
        "c");
    ASSERT_TRUE(pump_until_shown("Chat mode enabled.  ESC exits."));
    const std::size_t before = client.output().size();
    door.send("a\u00a0b");
    ASSERT_TRUE(pump_until(
        [&](int ms) {
            door.pump(ms / 2);
            client.pump(ms / 2);
        },
        [&] { return client.output().find('b', before) != std::string::npos; }));
    EXPECT_NE(client.output().find("a\xff"
                                   "b",
                                   before),
              std::string::npos)
        << client.output().substr(before);
    ::kill(door.pid(), SIGTERM);
    EXPECT_NE(door.wait_end(timeout_ms), -1);
}

// ---------------------------------------------------------------------------
// A UTF-8 caller

// CHARSET UTF8 on a serial-type handle (no telnet): the caller's terminal
// reads UTF-8 and shows the welcome art's frame and shades, the board and
// the prompts cell for cell as the sysop's screen, and its Backspace (DEL)
// erases at the bet prompt.
TEST(Utf8Caller, TheCallersUtf8ScreenIsTheSysopsScreen) {
    NodeFolder folder(
        "DOOR32", "DOOR32.SYS",
        testpc::fixture("DOOR32.SYS").set(1, "1").set(2, std::to_string(door_fd)).bytes(),
        "CHARSET UTF8\r\n");
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    TelnetCaller caller(ends[0], testpc::Terminal::Encoding::utf8);
    SocketCall call;
    call.door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"},
                                                 door_options(folder, ends[1]));
    ::close(ends[1]);
    call.caller = [&]() -> const testpc::Terminal& { return caller; };
    call.type = [&](const std::string& keys) { caller.send(keys); };
    call.pump_caller = [&](int ms) { caller.pump(ms); };
    ASSERT_NO_FATAL_FAILURE(call.wait_for("Press [Any Key] To Continue:"));
    EXPECT_EQ(caller.row(1).substr(0, 3), "\u2554");
    EXPECT_TRUE(caller.shows("\u2591\u2591\u2591")) << cells_of(caller);
    EXPECT_TRUE(testpc::valid_utf8(caller.wire()));
    ASSERT_NO_FATAL_FAILURE(play_a_game(call, "Anna Carter", "\r", "\r"));
    // Every byte above 127 went as UTF-8: no code page 437 byte is left.
    EXPECT_TRUE(testpc::valid_utf8(caller.wire()));
}

// ---------------------------------------------------------------------------
// DOOR.SYS with the caller on standard input and output

TEST(StdioCall, ADoorSysNamingStdioPlaysOnTheDoorsOwnTerminal) {
    NodeFolder folder("GAP", "DOOR.SYS", testpc::fixture("DOOR.SYS").set(1, "COM0:STDIO").bytes());
    testpc::RunOptions options = door_options(folder, -1);
    options.rows = 24;
    options.encoding = testpc::Terminal::Encoding::cp437;
    options.term = "";
    testpc::PtyRun door(flipstk, {"1"}, options);
    auto wait = [&](const std::string& prompt, const std::string& text) {
        ASSERT_TRUE(door.pump_until([&] { return at_prompt(door, prompt, text); }, timeout_ms))
            << prompt << "\n"
            << cells_of(door);
    };
    ASSERT_NO_FATAL_FAILURE(wait("Press [Any Key] To Continue:", ""));
    EXPECT_EQ(door.row(1).substr(0, 3), "\u2554");
    door.send("x");
    ASSERT_NO_FATAL_FAILURE(wait("Press [Any Key] To Continue:", "Players Current Stats"));
    EXPECT_EQ(door.row(3), "Name         : Anna Carter");
    door.send("x");
    ASSERT_NO_FATAL_FAILURE(wait("or enter your bet:", ""));
    door.send("Q\r");
    ASSERT_NO_FATAL_FAILURE(wait("Press [Any Key] To Continue:", "Total Winnings"));
    door.send("x");
    const int status = door.wait_end(timeout_ms);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Not a byte of the sysop's screen reached the caller's terminal.
    EXPECT_EQ(door.output().find("Fossil"), std::string::npos);
    EXPECT_EQ(door.output().find("\x1b[?"), std::string::npos);
}

}  // namespace
