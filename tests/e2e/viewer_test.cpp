// The sysop's viewer: attached to a node in the middle of a telnet call, it
// shows the node's screen with its status row as the door's own terminal
// does, its keys are the sysop's (the time keys, chat), and it detaches
// with the call going on. Only the socket's owner (and root) can attach, and
// no socket file is left at any end of the door. Whose the socket is counts
// on both sides: the door names what holds its path (another user's file, a
// door already running on the node), and the viewer attaches to no other
// user's socket and follows no link.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/caller_line.h"
#include "tests/support/door_bytes.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/hang_log.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string stakeview = std::string(FLIPSTK_BINARY_DIR) + "/stakeview";
constexpr int timeout_ms = 20000;
constexpr int door_fd = 7;

using testpc::without_sequences;

// Reads what the programs and the doors' callers got until done() holds;
// false when it did not in time.
bool pump_all_until(const std::function<bool()>& done, std::initializer_list<testpc::PtyRun*> runs,
                    std::initializer_list<testpc::CallerLine*> callers) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        for (testpc::PtyRun* run : runs)
            if (run != nullptr) run->pump(10);
        for (testpc::CallerLine* caller : callers) caller->pump(0);
    }
    return true;
}

// A call on node 3: Anna Carter on a socket from DOOR32.SYS, the door under
// a pty of its own, or without a terminal (its standard input and output
// are not one).
struct Call {
    std::unique_ptr<testpc::CallerLine> caller;
    std::unique_ptr<testpc::PtyRun> door;
};

Call start_call(const std::string& folder, uid_t user = 0, bool terminal = true) {
    Call call;
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    call.caller = std::make_unique<testpc::CallerLine>(ends[0]);
    testpc::RunOptions options;
    options.folder = folder;
    options.environment = {"TZ=UTC0", "COMSPEC=/bin/sh", "PS1=shell$ "};
    options.inherited = {{ends[1], door_fd}};
    options.user = user;
    options.stdin_is_pty = terminal;
    options.stdout_is_pty = terminal;
    call.door = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"}, options);
    ::close(ends[1]);
    return call;
}

struct NodeSetup {
    std::string month{};  // with a text, MONTH.DAT holds it
    uid_t user = 0;       // the door's user, who owns its folder; 0: the test's
    mode_t folder_mode = 0700;
    bool start = true;     // false: the call is started later, by start()
    bool terminal = true;  // false: the door has no terminal of its own
};

// Node 3's folder, and a call on it.
class Node {
  public:
    explicit Node(const std::string& month = "") : Node(NodeSetup{.month = month}) {}
    explicit Node(const NodeSetup& setup) : user_(setup.user), terminal_(setup.terminal) {
        fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                      fs::path(folder.path()) / "WELCOME.ANS");
        const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
        folder.put("FLIPSTK.DAT", testpc::player_record("Anna Carter", 2, money_100, 142842));
        folder.put("DOOR32.SYS",
                   testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
        if (!setup.month.empty()) folder.put("MONTH.DAT", setup.month + "\r\n");
        folder.put("STAKZ1.CFG", "BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\nMAXTIME 40\r\n");
        if (user_ != 0) {
            for (const fs::directory_entry& file : fs::directory_iterator(folder.path()))
                EXPECT_EQ(::chown(file.path().c_str(), user_, user_), 0);
            EXPECT_EQ(::chown(folder.path().c_str(), user_, user_), 0);
        }
        EXPECT_EQ(::chmod(folder.path().c_str(), setup.folder_mode), 0);
        if (setup.start) start();
    }

    void start() {
        Call call = start_call(folder.path(), user_, terminal_);
        caller = std::move(call.caller);
        door = std::move(call.door);
    }

    std::string socket_path() const { return folder.path() + "/node3.view"; }

    bool pump_until(const std::function<bool()>& done, testpc::PtyRun* viewer = nullptr) {
        return pump_all_until(done, {door.get(), viewer}, {caller.get()});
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

  private:
    uid_t user_;
    bool terminal_;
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

// The viewer's exit code once it ended by itself; -1 when it did not.
int viewer_exit_code(Node& node, testpc::PtyRun& viewer) {
    if (!node.pump_until([&] { return !viewer.running(); }, &viewer)) return -1;
    const int status = viewer.wait_end(0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

// What the viewer wrote once it gave the terminal back (after it left the
// alternate screen), its colour and cursor sequences left out.
std::string said_on_leaving(const testpc::PtyRun& viewer) {
    const std::size_t restored = viewer.output().rfind("\x1b[?1049l");
    if (restored == std::string::npos) return "(the terminal was not given back)";
    return without_sequences(viewer.output().substr(restored));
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

    // Detached: the viewer ends and says so on its last line, the call
    // goes on to its end.
    viewer.send("\x1d");
    const int viewer_status = viewer.wait_end(timeout_ms);
    ASSERT_TRUE(WIFEXITED(viewer_status)) << viewer_status;
    EXPECT_EQ(WEXITSTATUS(viewer_status), 0);
    EXPECT_TRUE(said_on_leaving(viewer).ends_with("\ndetached from node 3\r\n"))
        << said_on_leaving(viewer);
    const std::size_t after_chat = node.caller->received().size();
    node.caller->send("Q\r");
    ASSERT_TRUE(node.caller_got("Total Winnings", after_chat));
    node.caller->send("x");
    const int status = node.wait_end();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(fs::exists(node.socket_path()));
}

// The viewer's end as the sysop is told of it: the call that ended under
// it, and a newer viewer that took the node over (the call goes on).
TEST(Viewer, SaysWhyItLeftOnceTheTerminalIsGivenBack) {
    Node node;
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
    testpc::RunOptions options;
    options.folder = node.folder.path();
    auto attach = [&](const std::string& named) {
        auto viewer = std::make_unique<testpc::PtyRun>(stakeview, std::vector{named}, options);
        EXPECT_TRUE(node.pump_until([&] { return viewer->row(25).starts_with("Anna Carter"); },
                                    viewer.get()))
            << rows_of(*viewer);
        return viewer;
    };
    const std::unique_ptr<testpc::PtyRun> first = attach("3");
    const std::unique_ptr<testpc::PtyRun> second = attach(node.socket_path());
    EXPECT_EQ(viewer_exit_code(node, *first), 0);
    EXPECT_TRUE(said_on_leaving(*first).ends_with(
        "\nnode 3: the door let this viewer go; the call goes on\r\n"))
        << said_on_leaving(*first);
    ASSERT_TRUE(second->running());

    node.caller->hang_up();
    EXPECT_EQ(viewer_exit_code(node, *second), 0);
    EXPECT_TRUE(said_on_leaving(*second).ends_with("\nnode 3: the call ended\r\n"))
        << said_on_leaving(*second);
    const int status = node.wait_end();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --help and -h show the usage on standard output; another option is
// refused on standard error, as Linux programs do, with code 1.
TEST(Viewer, TakesHelpAndRefusesAnUnknownOptionOrNode) {
    struct Case {
        std::string option;
        int code;
        std::string out, error;
    };
    const std::string try_help = "Try 'stakeview --help' for more information.\n";
    const std::vector<Case> cases = {
        {"--help", 0, "usage: stakeview NODE | SOCKET-PATH", ""},
        {"-h", 0, "usage: stakeview NODE | SOCKET-PATH", ""},
        {"--frobnicate", 1, "", "stakeview: unrecognized option '--frobnicate'\n" + try_help},
        {"-x", 1, "", "stakeview: invalid option -- 'x'\n" + try_help},
        // Too many digits for a node: a name like any other, not a crash.
        {"99999999999", 1, "",
         "stakeview: cannot attach to 99999999999: No such file or directory\n"},
    };
    testpc::Folder folder("flipstk-viewer");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        testpc::RunOptions options;
        options.folder = folder.path();
        options.stderr_path = folder.path() + "/stderr";
        testpc::PtyRun viewer(stakeview, {c.option}, options);
        const int status = viewer.wait_end(timeout_ms);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.code);
        EXPECT_EQ(folder.read("stderr"), c.error);
        EXPECT_EQ(viewer.output().find('\x1b'), std::string::npos) << "it drew on the terminal";
        if (c.out.empty()) {
            EXPECT_EQ(without_sequences(viewer.output()).find("usage"), std::string::npos)
                << viewer.output();
        } else {
            const std::string out = without_sequences(viewer.output());
            EXPECT_TRUE(out.starts_with(c.out)) << out;
            for (const std::string key : {"Up, Down", "Alt-C", "Ctrl-]"})
                EXPECT_NE(out.find(key), std::string::npos) << key << "\n" << out;
        }
    }
}

// Node 2 in the folder, its caller on the door's standard input and output
// (from DOOR.SYS, whose node is the first parameter); the options to run
// its door with, on a pty that is the caller's ANSI terminal.
testpc::RunOptions put_stdio_node(const testpc::Folder& folder) {
    fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                  fs::path(folder.path()) / "WELCOME.ANS");
    folder.put("DOOR.SYS", testpc::fixture("DOOR.SYS").set(1, "COM0:STDIO").bytes());
    folder.put("STAKZ2.CFG", "BBSTYPE GAP\r\nBBSFILE DOOR.SYS\r\nMAXTIME 40\r\n");
    testpc::RunOptions options;
    options.folder = folder.path();
    options.environment = {"TZ=UTC0", "COMSPEC=/bin/sh", "PS1=shell$ "};
    options.rows = 24;
    options.encoding = testpc::Terminal::Encoding::cp437;
    options.term = "";
    return options;
}

// A node with no terminal of its own (the caller on its standard input and
// output): the viewer shows its screen and status row all the same.
TEST(Viewer, ShowsANodeThatHasNoTerminalOfItsOwn) {
    testpc::Folder folder("flipstk-viewer");
    testpc::PtyRun door(flipstk, {"2"}, put_stdio_node(folder));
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

// ---------------------------------------------------------------------------
// Alt-I from the viewer: the wait for the sysop's next key

// The hang-up log holds one line for Anna Carter, of a second from `from`
// to now.
void expect_hang_up_logged(const std::string& log, std::time_t from) {
    std::set<std::string> lines;
    for (std::time_t t = from; t <= std::time(nullptr); ++t)
        lines.insert(testpc::hang_up_line("Anna Carter", t));
    EXPECT_EQ(lines.count(log), 1u) << log;
}

// Where the caller of a door without a terminal of its own is: on a socket
// (the door's standard input and output are no terminal), or on the door's
// standard input and output, a pty that is the caller's line.
enum class CallerOn { socket, stdio };

// A door without a terminal (or, asked for, with one of its own), its
// caller at the welcome screen, and a viewer attached to it.
class ViewedDoor {
  public:
    explicit ViewedDoor(CallerOn on, bool own_terminal = false) {
        if (on == CallerOn::socket) {
            node_ = std::make_unique<Node>(NodeSetup{.terminal = own_terminal});
            door_ = node_->door.get();
            socket_ = node_->socket_path();
            node_->caller_got("Press [Any Key] To Continue:");
        } else {
            stdio_door_ = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"2"},
                                                           put_stdio_node(folder_));
            door_ = stdio_door_.get();
            socket_ = folder_.path() + "/node2.view";
            EXPECT_TRUE(door_->pump_until(
                [&] { return door_->shows("Press [Any Key] To Continue:"); }, timeout_ms));
        }
        testpc::RunOptions options;
        options.folder = folder();
        viewer_ =
            std::make_unique<testpc::PtyRun>(stakeview, std::vector<std::string>{socket_}, options);
        EXPECT_TRUE(pump_until([&] { return viewer_->shows("Press [Any Key] To Continue:"); }))
            << rows_of(*viewer_);
    }

    std::string folder() const { return node_ ? node_->folder.path() : folder_.path(); }
    std::string read(const std::string& name) const {
        return node_ ? node_->folder.read(name) : folder_.read(name);
    }
    testpc::PtyRun& door() { return *door_; }
    testpc::PtyRun& viewer() { return *viewer_; }
    // Every byte the caller has received.
    std::string caller_received() {
        if (!node_) return door_->output();
        node_->caller->pump(0);
        return node_->caller->received();
    }
    void caller_sends(const std::string& bytes) {
        if (node_)
            node_->caller->send(bytes);
        else
            door_->send(bytes);
    }

    void hang_up() {
        if (node_)
            node_->caller->hang_up();
        else
            stdio_door_->hang_up();
    }
    bool pump_until(const std::function<bool()>& done) {
        if (node_) return pump_all_until(done, {door_, viewer_.get()}, {node_->caller.get()});
        return pump_all_until(done, {door_, viewer_.get()}, {});
    }
    // Serves both programs and the caller for a while.
    void pump_for(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }

  private:
    testpc::Folder folder_{"flipstk-viewer"};
    std::unique_ptr<Node> node_;
    std::unique_ptr<testpc::PtyRun> stdio_door_;
    testpc::PtyRun* door_ = nullptr;
    std::string socket_;
    std::unique_ptr<testpc::PtyRun> viewer_;
};

// Which comes first after Alt-I: the viewer detaches, or the caller hangs
// up (while Alt-I waits, which goes unnoticed until the wait ends).
enum class First { detach, hang_up };

// Alt-I typed in the viewer, then the viewer's detach and the caller's
// hang-up in that order: the door notices the hang-up within moments of
// the later of the two, logs it and ends with 0.
void alt_i_then_detach_and_hang_up(CallerOn caller, First first) {
    ViewedDoor node(caller);
    const std::time_t hung_up = std::time(nullptr);
    node.viewer().send(
        "\x1b"
        "i");
    node.pump_for(300);
    if (first == First::hang_up) {
        node.hang_up();
        node.pump_for(1500);
        ASSERT_TRUE(node.door().running()) << "Alt-I does not wait";
    }
    node.viewer().send("\x1d");
    EXPECT_NE(node.viewer().wait_end(timeout_ms), -1);
    node.pump_for(300);
    if (first == First::detach) node.hang_up();
    const int status = node.door().wait_end(2500);
    ASSERT_NE(status, -1) << "the door did not notice the hang-up";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_hang_up_logged(node.read("HANG.TXT"), hung_up);
}

// Alt-I typed in the viewer of a door without a terminal waits for a key
// that only the viewer can give; once the viewer has detached no key can
// come, so the wait ends there and the door goes on serving its caller.
TEST(Viewer, AltIAtADoorWithoutATerminalEndsWhenTheViewerDetaches) {
    for (CallerOn caller : {CallerOn::socket, CallerOn::stdio}) {
        for (First first : {First::detach, First::hang_up}) {
            SCOPED_TRACE(std::string(caller == CallerOn::socket ? "socket" : "stdio") +
                         (first == First::detach ? ", detached first" : ", hung up first"));
            alt_i_then_detach_and_hang_up(caller, first);
        }
    }
}

// A door with a terminal of its own: Alt-I from the viewer still waits for
// the next key, and that key may come from the door's terminal after the
// viewer has gone. Only then is the caller's hang-up noticed.
TEST(Viewer, AltIAtADoorWithItsOwnTerminalWaitsForItsNextKey) {
    Node node;
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
    testpc::RunOptions options;
    options.folder = node.folder.path();
    testpc::PtyRun viewer(stakeview, {"3"}, options);
    ASSERT_TRUE(
        node.pump_until([&] { return viewer.shows("Press [Any Key] To Continue:"); }, &viewer))
        << rows_of(viewer);
    const std::time_t hung_up = std::time(nullptr);
    viewer.send(
        "\x1b"
        "i");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    node.pump_until([&] { return std::chrono::steady_clock::now() > until; }, &viewer);
    viewer.send("\x1d");
    EXPECT_NE(viewer.wait_end(timeout_ms), -1);
    node.caller->hang_up();
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    node.pump_until([&] { return std::chrono::steady_clock::now() > later; });
    ASSERT_TRUE(node.door->running()) << "Alt-I did not wait for the door's terminal";

    node.door->send("x");
    const int status = node.door->wait_end(2500);
    ASSERT_NE(status, -1) << "the door did not notice the hang-up";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_hang_up_logged(node.folder.read("HANG.TXT"), hung_up);
}

// ---------------------------------------------------------------------------
// Alt-D from the viewer: the shell runs where the sysop sits

// The viewer's rows as text.
std::string screen_of(const testpc::PtyRun& viewer) {
    std::string all;
    for (int r = 1; r <= viewer.rows(); ++r) all += viewer.row(r) + "\n";
    return all;
}

// Alt-D typed at the viewer: the caller is told, and the viewer shows the
// shell's prompt.
void drop_to_shell_at_viewer(ViewedDoor& node) {
    node.viewer().send(
        "\x1b"
        "d");
    ASSERT_TRUE(node.pump_until([&] { return node.viewer().shows("shell$"); }))
        << screen_of(node.viewer());
    EXPECT_NE(without_sequences(node.caller_received())
                  .find("Sysop dropping to Dos, please stand-by...."),
              std::string::npos);
}

// The sysop at the viewer presses Alt-D: a shell runs on the viewer's
// terminal, of its type and size (also after the viewer's window is
// resized; the door without a terminal has no TERM of its own), what
// it prints is seen there and neither by the caller nor on the door's own
// terminal, it holds no descriptor of the door but its terminal (no socket,
// no pipe), and when it ends the viewer shows the node again and the call
// goes on. On a door with a terminal of its own, and on one without.
TEST(Viewer, AltDRunsTheShellOnTheViewersTerminal) {
    const struct Case {
        const char* what;
        CallerOn caller;
        bool own_terminal;
        const char* next_screen;  // what the caller's key brings (a player, a new one)
    } cases[] = {
        {"a door with its own terminal", CallerOn::socket, true, "Players Current Stats"},
        {"a door without one, its caller on a socket", CallerOn::socket, false,
         "Players Current Stats"},
        {"a door without one, its caller on its standard input and output", CallerOn::stdio, false,
         "Would you like instructions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewedDoor node(c.caller, c.own_terminal);
        node.viewer().resize(30, 100);
        node.pump_for(300);
        drop_to_shell_at_viewer(node);
        if (testing::Test::HasFatalFailure()) return;

        node.viewer().send("echo from-the-$((6*7))-shell on-$TERM; stty size\r");
        EXPECT_TRUE(node.pump_until([&] {
            return node.viewer().shows("from-the-42-shell on-xterm-256color") &&
                   node.viewer().shows("30 100");
        })) << screen_of(node.viewer());
        node.viewer().resize(28, 90);
        node.pump_for(300);
        node.viewer().send("stty size; ls -l /proc/self/fd/ > fds.txt; echo listed\r");
        EXPECT_TRUE(node.pump_until([&] {
            return node.viewer().shows("28 90") && node.viewer().shows("listed");
        })) << screen_of(node.viewer());
        const std::string fds = node.read("fds.txt");
        EXPECT_NE(fds.find("/dev/pts/"), std::string::npos) << fds;
        EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
        EXPECT_EQ(fds.find("pipe:"), std::string::npos) << fds;

        node.viewer().send("exit\r");
        EXPECT_TRUE(node.pump_until([&] {
            return node.viewer().shows("Sysop dropping to Dos") && !node.viewer().shows("shell$");
        })) << screen_of(node.viewer());
        const std::string caller = node.caller_received();
        EXPECT_EQ(caller.find("from-the-42-shell"), std::string::npos);
        EXPECT_EQ(caller.find("shell$"), std::string::npos);
        if (c.own_terminal) {
            EXPECT_FALSE(node.door().shows("from-the-42-shell"));
        }

        // The call goes on: the caller's key moves the game on.
        const std::size_t before = node.caller_received().size();
        node.caller_sends("x");
        EXPECT_TRUE(node.pump_until([&] {
            return without_sequences(node.caller_received().substr(before)).find(c.next_screen) !=
                   std::string::npos;
        })) << node.caller_received().substr(before);
        EXPECT_TRUE(node.viewer().running());
    }
}

// A second viewer that attaches while the shell runs at the first waits:
// taking the node over would hang up the sysop's shell. Once the shell has
// ended, it takes over as any newer viewer does.
TEST(Viewer, ASecondViewerWaitsUntilTheShellAtTheFirstHasEnded) {
    ViewedDoor node(CallerOn::socket);
    drop_to_shell_at_viewer(node);
    if (testing::Test::HasFatalFailure()) return;
    testpc::RunOptions options;
    options.folder = node.folder();
    testpc::PtyRun second(stakeview, {"3"}, options);
    const auto both = [&](int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        node.pump_until([&] {
            second.pump(0);
            return std::chrono::steady_clock::now() > until;
        });
    };
    both(1000);
    node.viewer().send("echo still-$((1+1))-here\r");
    EXPECT_TRUE(node.pump_until([&] { return node.viewer().shows("still-2-here"); }))
        << screen_of(node.viewer());
    EXPECT_TRUE(second.running());
    EXPECT_FALSE(second.shows("Press [Any Key] To Continue:")) << screen_of(second);

    node.viewer().send("exit\r");
    EXPECT_TRUE(node.pump_until([&] {
        second.pump(0);
        return second.shows("Sysop dropping to Dos") && !node.viewer().running();
    })) << screen_of(second);
    EXPECT_TRUE(said_on_leaving(node.viewer())
                    .ends_with("\nnode 3: the door let this viewer go; the call goes on\r\n"))
        << said_on_leaving(node.viewer());
}

// The viewer detaches while its shell runs: the shell's terminal hangs up,
// so the job in front of it gets SIGHUP and the shell ends; a program in
// the shell's place that ignores SIGHUP is killed five seconds later. The
// viewer's own terminal is left as it was, and the call goes on with the
// caller's next key.
TEST(Viewer, AShellWhoseViewerDetachesIsHungUpAndTheCallGoesOn) {
    const struct Case {
        const char* what;
        const char* command;  // typed at the shell; says "job-runs"
        bool hup_file;        // whether the job says it was hung up, in hup.txt
    } cases[] = {
        {"a job in front of the shell",
         "sh -c 'trap \"echo hung-up > hup.txt; exit\" HUP; echo job-runs; "
         "while :; do sleep 0.1; done'\r",
         true},
        {"a program in the shell's place that ignores SIGHUP",
         "exec sh -c 'trap \"\" HUP; echo job-runs; while :; do sleep 0.1; done'\r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewedDoor node(CallerOn::socket);
        drop_to_shell_at_viewer(node);
        if (testing::Test::HasFatalFailure()) return;
        node.viewer().send(c.command);
        ASSERT_TRUE(node.pump_until([&] { return node.viewer().shows("job-runs"); }))
            << screen_of(node.viewer());

        node.viewer().send("\x1d");
        EXPECT_TRUE(node.pump_until([&] { return !node.viewer().running(); }));
        EXPECT_EQ(node.viewer().modes_now().c_lflag, node.viewer().modes_before().c_lflag);
        EXPECT_TRUE(said_on_leaving(node.viewer()).ends_with("\ndetached from node 3\r\n"))
            << said_on_leaving(node.viewer());

        const std::size_t before = node.caller_received().size();
        node.caller_sends("x");
        EXPECT_TRUE(node.pump_until([&] {
            return without_sequences(node.caller_received().substr(before))
                       .find("Players Current Stats") != std::string::npos;
        })) << node.caller_received().substr(before);
        if (c.hup_file) {
            EXPECT_EQ(node.read("hup.txt"), "hung-up\n");
        }
    }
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

// ---------------------------------------------------------------------------
// Whose socket: other users, a second door, a symbolic link

// The door's sysop, and another user who got into the node's folder: two
// users of this machine a root test plays (the sysop's uid has no name).
constexpr uid_t sysop_user = 64990;
constexpr uid_t impostor_user = 65534;

// A user as the programs name one: "nobody (uid 65534)", "uid 64990".
std::string user_named(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return entry != nullptr ? std::string(entry->pw_name) + " (" + number + ")" : number;
}

// A frame as a door sends it: a fake password prompt on row 1.
std::string password_frame() {
    std::string frame = {'S', 25, 80, 1, 11};
    const std::string prompt = "Password: ";
    for (int i = 0; i < 25 * 80; ++i) {
        frame += i < static_cast<int>(prompt.size()) ? prompt[static_cast<std::size_t>(i)] : ' ';
        frame += '\x07';
    }
    return frame;
}

// Another user's program that made a node's socket before its door started
// (open to everybody): whoever attaches is shown a password prompt, and
// what they send is kept.
class Impostor {
  public:
    struct Take {
        int connections = 0;
        long bytes = 0;  // sent by those who attached
    };

    Impostor(const std::string& path, uid_t user) {
        const std::string frame = password_frame();
        int ready[2], report[2], stop[2];
        EXPECT_EQ(::pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(report, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(stop, O_CLOEXEC), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(report[0]);
            ::close(stop[1]);
            serve(path, user, frame, ready[1], report[1], stop[0]);
        }
        ::close(ready[1]);
        ::close(report[1]);
        ::close(stop[0]);
        report_ = report[0];
        stop_ = stop[1];
        char byte = 0;
        EXPECT_EQ(::read(ready[0], &byte, 1), 1) << "the impostor does not listen";
        ::close(ready[0]);
    }
    ~Impostor() { end(); }
    Impostor(const Impostor&) = delete;
    Impostor& operator=(const Impostor&) = delete;

    // Ends it: what it took.
    Take end() {
        if (pid_ <= 0) return take_;
        ::close(stop_);
        EXPECT_EQ(::read(report_, &take_, sizeof take_), static_cast<ssize_t>(sizeof take_));
        ::close(report_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return take_;
    }

  private:
    [[noreturn]] static void serve(const std::string& path, uid_t user, const std::string& frame,
                                   int ready, int report, int stop) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) ::_exit(2);
        ::umask(0);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 4) != 0)
            ::_exit(3);
        if (::write(ready, "r", 1) != 1) ::_exit(4);
        Take take;
        int client = -1;
        for (;;) {
            pollfd waits[3] = {{stop, POLLIN, 0}, {listener, POLLIN, 0}, {client, POLLIN, 0}};
            ::poll(waits, client >= 0 ? 3 : 2, -1);
            if (waits[0].revents != 0) break;
            if (client >= 0 && waits[2].revents != 0) {
                char bytes[256];
                const ssize_t n = ::read(client, bytes, sizeof bytes);
                if (n > 0) {
                    take.bytes += n;
                } else {
                    ::close(client);
                    client = -1;
                }
            }
            if ((waits[1].revents & POLLIN) == 0) continue;
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) continue;
            ++take.connections;
            ::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (client >= 0) ::close(client);
            client = fd;
        }
        const bool reported = ::write(report, &take, sizeof take) == sizeof take;
        ::_exit(reported ? 0 : 5);
    }

    pid_t pid_ = -1;
    int report_ = -1, stop_ = -1;
    Take take_;
};

// STAKEVIEW in the node's folder as a user, its messages on its terminal.
testpc::RunOptions viewer_options(const Node& node, uid_t user = 0) {
    testpc::RunOptions options;
    options.folder = node.folder.path();
    options.user = user;
    options.stderr_is_pty = true;
    return options;
}

TEST(ViewerSocket, AnotherUsersSocketIsNamedByTheDoorAndNeverAttachedTo) {
    if (::geteuid() != 0) GTEST_SKIP() << "plays two other users, which only root can";
    Node node(NodeSetup{.user = sysop_user, .folder_mode = 01777, .start = false});
    Impostor impostor(node.socket_path(), impostor_user);
    node.start();
    const std::string said =
        "node3.view belongs to " + user_named(impostor_user) + ": no viewer can watch this node";
    EXPECT_TRUE(node.pump_until([&] { return node.door->shows(said); })) << rows_of(*node.door);
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:")) << "the call goes on";

    // The sysop's viewer refuses it before it shows or sends anything.
    testpc::PtyRun viewer(stakeview, {"3"}, viewer_options(node, sysop_user));
    viewer.send("secret\r");
    EXPECT_EQ(viewer_exit_code(node, viewer), 1);
    EXPECT_NE(viewer.output().find("stakeview: cannot attach to node3.view: it belongs to " +
                                   user_named(impostor_user) + ", another user"),
              std::string::npos)
        << viewer.output();
    EXPECT_FALSE(viewer.shows("Password")) << rows_of(viewer);
    const Impostor::Take take = impostor.end();
    EXPECT_EQ(take.connections, 1) << "the viewer attached and then refused";
    EXPECT_EQ(take.bytes, 0);
    EXPECT_TRUE(fs::exists(node.socket_path())) << "the door left the other user's file alone";
}

TEST(ViewerSocket, ASymbolicLinkToAnotherNodesSocketIsNotFollowed) {
    Node node;
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
    fs::create_symlink("node3.view", node.folder.path() + "/node1.view");
    for (const std::string& named : {std::string("1"), node.folder.path() + "/node1.view"}) {
        SCOPED_TRACE(named);
        testpc::PtyRun viewer(stakeview, {named}, viewer_options(node));
        EXPECT_EQ(viewer_exit_code(node, viewer), 1);
        const std::string path = named == "1" ? "node1.view" : named;
        EXPECT_NE(viewer.output().find("stakeview: cannot attach to " + path +
                                       ": it is a symbolic link, not the node's socket"),
                  std::string::npos)
            << viewer.output();
        EXPECT_FALSE(viewer.shows("Press [Any Key]")) << rows_of(viewer);
    }
}

TEST(ViewerSocket, ASecondDoorOnTheNodeNamesTheFirstAndGoesOnWithItsCall) {
    Node node;
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));
    Call second = start_call(node.folder.path());
    const std::string said = "node3.view belongs to the door of PID " +
                             std::to_string(node.door->pid()) + ": this node is already running";
    EXPECT_TRUE(pump_all_until([&] { return second.door->shows(said); }, {second.door.get()},
                               {second.caller.get()}))
        << rows_of(*second.door);
    EXPECT_TRUE(pump_all_until(
        [&] {
            return without_sequences(second.caller->received()).find("Press [Any Key]") !=
                   std::string::npos;
        },
        {second.door.get()}, {second.caller.get()}))
        << second.caller->received();

    // The second door's end leaves the first door's socket where it is.
    ::kill(second.door->pid(), SIGTERM);
    EXPECT_NE(second.door->wait_end(timeout_ms), -1);
    struct stat about {};
    EXPECT_EQ(::stat(node.socket_path().c_str(), &about), 0);
    EXPECT_TRUE(S_ISSOCK(about.st_mode));
}

TEST(ViewerSocket, RootWatchesADoorOfAnotherUserWhomOthersAreToldOf) {
    if (::geteuid() != 0) GTEST_SKIP() << "plays two other users, which only root can";
    Node node(NodeSetup{.user = sysop_user, .folder_mode = 0755});
    ASSERT_TRUE(node.caller_got("Press [Any Key] To Continue:"));

    testpc::PtyRun root(stakeview, {"3"}, viewer_options(node));
    EXPECT_TRUE(node.pump_until(
        [&] {
            return root.shows("Press [Any Key] To Continue:") &&
                   root.row(25).starts_with("Anna Carter");
        },
        &root))
        << rows_of(root);
    root.send("\x1d");
    EXPECT_EQ(viewer_exit_code(node, root), 0);

    // Nobody else is let in, and is told whose the node is.
    testpc::PtyRun other(stakeview, {"3"}, viewer_options(node, impostor_user));
    EXPECT_EQ(viewer_exit_code(node, other), 1);
    EXPECT_NE(other.output().find("stakeview: cannot attach to node3.view: it belongs to " +
                                  user_named(sysop_user) + ", another user"),
              std::string::npos)
        << other.output();
}

}  // namespace
