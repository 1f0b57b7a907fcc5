// The sysop's viewer: attached to a node in the middle of a telnet call, it
// shows the node's screen with its status row as the door's own terminal
// does, its keys are the sysop's (the time keys, chat), and it detaches
// with the call going on. Only the socket's owner can attach, and no socket
// file is left at any end of the door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/caller_line.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string stakeview = std::string(FLIPSTK_BINARY_DIR) + "/stakeview";
constexpr int timeout_ms = 20000;
constexpr int door_fd = 7;

std::string without_sequences(const std::string& bytes) {
    static const std::regex sequence("\x1b\\[[0-9;]*[A-Za-z]");
    return std::regex_replace(bytes, sequence, "");
}

// A node 3 with Anna Carter calling on a socket from DOOR32.SYS.
class Node {
  public:
    // With a month text, MONTH.DAT holds it.
    explicit Node(const std::string& month = "") {
        fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                      fs::path(folder.path()) / "WELCOME.ANS");
        const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
        folder.put("FLIPSTK.DAT", testpc::player_record("Anna Carter", 2, money_100, 142842));
        folder.put("DOOR32.SYS",
                   testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
        if (!month.empty()) folder.put("MONTH.DAT", month + "\r\n");
        folder.put("STAKZ1.CFG", "BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\nMAXTIME 40\r\n");
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        caller = std::make_unique<testpc::CallerLine>(ends[0]);
        testpc::RunOptions options;
        options.folder = folder.path();
        options.environment = {"TZ=UTC0"};
        options.inherited = {{ends[1], door_fd}};
        door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"}, options);
        ::close(ends[1]);
    }

    std::string socket_path() const { return folder.path() + "/node3.view"; }

    bool pump_until(const std::function<bool()>& done, testpc::PtyRun* viewer = nullptr) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            door->pump(10);
            if (viewer) viewer->pump(10);
            caller->pump(0);
        }
        return true;
    }
    // The text among what the caller received from `from` on, its colour
    // and cursor sequences left out.
    bool caller_got(const std::string& text, std::size_t from = 0) {
        const bool got = pump_until([&] {
            return without_sequences(caller->received().substr(from)).find(text) !=
                   std::string::npos;
        });
        if (!got)
            ADD_FAILURE() << "the caller did not get: " << text << "\n"
                          << caller->received().substr(from);
        return got;
    }
    int wait_end() {
        if (!pump_until([&] { return !door->running(); })) return -1;
        return door->wait_end(0);
    }

    testpc::Folder folder{"flipstk-viewer"};
    // The caller's end of the socket, every byte kept (the door's telnet
    // options included; this caller answers none).
    std::unique_ptr<testpc::CallerLine> caller;
    std::unique_ptr<testpc::PtyRun> door;
};

std::string rows_of(const testpc::Terminal& t) {
    std::string all;
    for (int r = 1; r <= 25; ++r) all += t.row(r) + "\n";
    return all;
}

// The minutes left on the status row (from column 70, "mm:ss").
int minutes_shown(const testpc::Terminal& t) {
    const std::string row = t.row(25);
    if (row.size() < 72) return -1;
    return std::atoi(row.substr(69).c_str());
}

// Another user than the socket's owner (nobody, 65534) connects: the
// child's exit code, 1 when the connect was refused for permission, 0 when
// it attached; -1 when this test cannot be another user (not root).
int other_user_attaches(const std::string& path) {
    if (::geteuid() != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ::_exit(0);
        ::_exit(errno == EACCES ? 1 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST(Viewer, AttachesMidGameTakesTheSysopsKeysAndDetachesWithTheCallGoingOn) {
    Node node;
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
    node.caller->send("x");
    ASSERT_TRUE(node.caller_got("Players Current Stats"));
    node.caller->send("x");
    ASSERT_TRUE(node.caller_got("or enter your bet:"));

    struct stat about {};
    ASSERT_EQ(::stat(node.socket_path().c_str(), &about), 0);
    EXPECT_TRUE(S_ISSOCK(about.st_mode));
    EXPECT_EQ(about.st_mode & 0777, 0600u);
    const int other = other_user_attaches(node.socket_path());
    if (other != -1) {
        EXPECT_EQ(other, 1) << "another user's connect";
    }

    testpc::RunOptions options;
    options.folder = node.folder.path();
    node.caller->pump(0);
    const std::size_t before_viewer = node.caller->received().size();
    testpc::PtyRun viewer(stakeview, {"3"}, options);
    // The board and the status row, as the door's own terminal shows them.
    ASSERT_TRUE(node.pump_until(
        [&] {
            return viewer.shows("or enter your bet:") &&
                   viewer.row(25).starts_with("Anna Carter") &&
                   rows_of(viewer) == rows_of(*node.door);
        },
        &viewer))
        << "--- viewer:\n"
        << rows_of(viewer) << "--- door:\n"
        << rows_of(*node.door);
    const int minutes = minutes_shown(viewer);
    ASSERT_GT(minutes, 0) << viewer.row(25);

    // Up twice: four more minutes.
    const std::size_t before_keys = node.caller->received().size();
    viewer.send("\x1b[A");
    viewer.send("\x1b[A");
    EXPECT_TRUE(node.pump_until(
        [&] {
            return minutes_shown(viewer) == minutes + 4 && minutes_shown(*node.door) == minutes + 4;
        },
        &viewer))
        << viewer.row(25);

    // Neither the attach, nor the frames, nor the time keys sent the
    // caller a byte.
    node.caller->pump(0);
    EXPECT_EQ(node.caller->received().size(), before_viewer)
        << node.caller->received().substr(before_viewer);

    // Alt-C: chat; what is typed here reaches the caller; Esc ends it.
    viewer.send(
        "\x1b"
        "c");
    ASSERT_TRUE(node.caller_got("Chat mode enabled.  ESC exits.", before_keys));
    viewer.send("hello caller\r");
    ASSERT_TRUE(node.caller_got("hello caller", before_keys));
    viewer.send("\x1b");
    ASSERT_TRUE(node.caller_got("Chat mode ended!", before_keys));

    // Detached: the viewer ends, the call goes on to its end.
    viewer.send("\x1d");
    const int viewer_status = viewer.wait_end(timeout_ms);
    ASSERT_TRUE(WIFEXITED(viewer_status)) << viewer_status;
    EXPECT_EQ(WEXITSTATUS(viewer_status), 0);
    const std::size_t after_chat = node.caller->received().size();
    node.caller->send("Q\r");
    ASSERT_TRUE(node.caller_got("Total Winnings", after_chat));
    node.caller->send("x");
    const int status = node.wait_end();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(node.socket_path()));
}

// A node with no terminal of its own (the caller on its standard input and
// output, from DOOR.SYS, whose node is the first parameter): the viewer
// shows its screen and status row all the same.
TEST(Viewer, ShowsANodeThatHasNoTerminalOfItsOwn) {
    testpc::Folder folder("flipstk-viewer");
    fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                  fs::path(folder.path()) / "WELCOME.ANS");
    folder.put("DOOR.SYS", testpc::fixture("DOOR.SYS").set(1, "COM0:STDIO").bytes());
    folder.put("STAKZ2.CFG", "BBSTYPE GAP\r\nBBSFILE DOOR.SYS\r\nMAXTIME 40\r\n");
    testpc::RunOptions options;
    options.folder = folder.path();
    options.rows = 24;
    options.encoding = testpc::Terminal::Encoding::cp437;
    options.term = "";
    testpc::PtyRun door(flipstk, {"2"}, options);
    ASSERT_TRUE(
        door.pump_until([&] { return door.shows("Press [Any Key] To Continue:"); }, timeout_ms));
    ASSERT_TRUE(fs::exists(folder.path() + "/node2.view"));

    testpc::RunOptions viewer_options;
    viewer_options.folder = folder.path();
    testpc::PtyRun viewer(stakeview, {"2"}, viewer_options);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!(viewer.shows("Press [Any Key] To Continue:") &&
             viewer.row(25).starts_with("Anna Carter")) &&
           std::chrono::steady_clock::now() < until) {
        door.pump(10);
        viewer.pump(10);
    }
    EXPECT_TRUE(viewer.row(25).starts_with("Anna Carter")) << rows_of(viewer);
    for (int r = 1; r <= 24; ++r) EXPECT_EQ(viewer.row(r), door.row(r)) << r;
    viewer.send("\x1d");
    EXPECT_NE(viewer.wait_end(timeout_ms), -1);
    ::kill(door.pid(), SIGTERM);
    EXPECT_NE(door.wait_end(timeout_ms), -1);
    EXPECT_FALSE(fs::exists(folder.path() + "/node2.view"));
}

// Carrier loss and SIGTERM at the welcome screen, and a run-time error
// (MONTH.DAT holds no number) just after the line came up.
TEST(Viewer, NoSocketFileIsLeftAtAnyEnd) {
    enum class End { carrier_lost, sigterm, run_time_error };
    for (End end : {End::carrier_lost, End::sigterm, End::run_time_error}) {
        SCOPED_TRACE(static_cast<int>(end));
        Node node(end == End::run_time_error ? "none" : "");
        if (end == End::run_time_error) {
            const int status = node.wait_end();
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 106);
            EXPECT_TRUE(node.door->shows("Runtime error 106")) << rows_of(*node.door);
        } else {
            ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
            EXPECT_TRUE(fs::exists(node.socket_path()));
            if (end == End::carrier_lost) {
                node.caller->hang_up();
            } else {
                ::kill(node.door->pid(), SIGTERM);
            }
            const int status = node.wait_end();
            ASSERT_NE(status, -1) << "the door did not end\n" << rows_of(*node.door);
            if (end == End::sigterm) {
                EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
            }
        }
        EXPECT_FALSE(fs::exists(node.socket_path())) << rows_of(*node.door);
    }
}

}  // namespace
