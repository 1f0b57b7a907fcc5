// Remote calls to the real FLIPSTK on each kind of line a BBS hands a door:
// a pty slave named by its path, the door's own standard input and output,
// and an inherited socket. The door starts from a DORINFO1.DEF drop file;
// the caller's side is an ANSI terminal reading code page 437. Shown here:
// a whole game looks the same on the caller's terminal as on the sysop's,
// the caller receives nothing but the door's own bytes, the line and the
// sysop's terminal are given back exactly at every end, a lost carrier is
// logged and leaves the player file alone, and a device that cannot be
// opened is named on the sysop's screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/caller_line.h"
#include "tests/support/door_bytes.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/hang_log.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"
#include "tests/support/screen_cells.h"

namespace {

namespace fs = std::filesystem;
using testpc::at_prompt;
using testpc::cells_of;
using testpc::rows_of;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";

// Generous bounds: the door pauses two seconds at its end, and other tests
// run beside these ones.
constexpr int prompt_timeout_ms = 20000;
constexpr int end_timeout_ms = 20000;

// ---------------------------------------------------------------------------
// The kinds of line

enum class Cable {
    pty_path,      // COMDEVICE names a pty slave; the caller is on its master
    stdio,         // COMDEVICE STDIO: the door's standard input and output are
                   // a pty and it has no other terminal; the caller is on the
                   // master
    own_terminal,  // COMDEVICE /dev/tty: the door's controlling terminal, which
                   // is the pty of its standard input and output
    socket_fd,     // COMDEVICE FD 7: one end of a socketpair inherited as
                   // descriptor 7; the caller holds the other end
};

// The line is the terminal the door was started on: the caller is on that
// pty's master, and there is no sysop's terminal.
bool on_the_doors_terminal(Cable cable) {
    return cable == Cable::stdio || cable == Cable::own_terminal;
}

// A kind of line: its cable and the configuration lines it adds to the
// node's configuration. Every test below runs on each kind of this table.
struct LineKind {
    std::string name;
    Cable cable;
    std::string configuration;
};

const std::vector<LineKind> line_kinds = {
    {"PtySlaveByPath", Cable::pty_path, ""},
    {"Stdio", Cable::stdio, ""},
    {"InheritedSocket", Cable::socket_fd, ""},
    // The same lines under the door's own UART driver.
    {"PtySlaveByPathInternal", Cable::pty_path, "INTERNAL\r\n"},
    {"StdioInternal", Cable::stdio, "INTERNAL\r\n"},
    {"InheritedSocketInternal", Cable::socket_fd, "INTERNAL\r\n"},
};

// The door's own terminal named by a path is STDIO but for how the door
// learns that the console must keep off it, which a whole game shows.
const LineKind own_terminal{"OwnTerminalByPath", Cable::own_terminal, ""};

void PrintTo(const LineKind& kind, std::ostream* os) {
    *os << kind.name;
}

// A test's case on one kind of line, named after both.
template <typename How>
struct OnLine {
    LineKind kind;
    How how;
    std::string name;
};

template <typename How>
void PrintTo(const OnLine<How>& c, std::ostream* os) {
    *os << c.name;
}

template <typename Param>
std::string name_of(const ::testing::TestParamInfo<Param>& info) {
    return info.param.name;
}

constexpr int inherited_fd = 7;

// The caller's record before the call: Anna Carter, two plays, $100, last
// in on 2 February 1991.
const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
const std::string anna_before = testpc::player_record("Anna Carter", 2, money_100, 142842);

// A node's folder for a call of Anna Carter from the QUICK drop file on
// COM1: the shipped welcome art, her record in the player file.
class CallFolder : public testpc::Folder {
  public:
    CallFolder() : Folder("flipstk-remote") {
        fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                      fs::path(path()) / "WELCOME.ANS");
        put("DORINFO1.DEF", testpc::fixture("DORINFO1.DEF").set(4, "COM1").bytes());
        put("FLIPSTK.DAT", anna_before);
    }

    void configure(const std::string& device, const std::string& more) const {
        put("STAKZ1.CFG", "BBSTYPE QUICK\r\nBBSFILE DORINFO1.DEF\r\nCOMPORT 1\r\nCOMDEVICE " +
                              device + "\r\n" + more);
    }
};

// Terminal modes a door is unlikely to come upon by chance, so that a
// restore to anything but what was found shows: another speed, control
// characters echoed plainly, a read timeout.
termios found_modes() {
    int master = -1, slave = -1;
    termios modes{};
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        tcgetattr(slave, &modes);
        close(master);
        close(slave);
    }
    cfsetispeed(&modes, B19200);
    cfsetospeed(&modes, B19200);
    modes.c_lflag &= ~ECHOCTL;
    modes.c_cc[VTIME] = 3;
    return modes;
}

// The door started for a call on a kind of line, the sysop's terminal (a
// pty) and the caller's terminal rendered side by side. With STDIO the
// door's pty is the caller's line and there is no sysop's terminal.
class RemoteDoor {
  public:
    RemoteDoor(const LineKind& kind, const CallFolder& folder) : kind_(kind) {
        testpc::RunOptions options;
        options.folder = folder.path();
        // The door's clock in universal time, whatever zone the test has.
        options.environment = {"TZ=UTC0"};
        switch (kind.cable) {
            case Cable::pty_path: {
                termios modes = found_modes();
                int master = -1;
                if (openpty(&master, &line_tty_, nullptr, &modes, nullptr) != 0)
                    ADD_FAILURE() << "openpty failed";
                fcntl(master, F_SETFD, FD_CLOEXEC);
                fcntl(line_tty_, F_SETFD, FD_CLOEXEC);
                folder.configure(ttyname(line_tty_), kind.configuration);
                caller_line_ = std::make_unique<testpc::CallerLine>(master);
                break;
            }
            case Cable::stdio:
            case Cable::own_terminal:
                folder.configure(kind.cable == Cable::stdio ? "STDIO" : "/dev/tty",
                                 kind.configuration);
                options.rows = 24;
                options.encoding = testpc::Terminal::Encoding::cp437;
                options.stderr_is_pty = true;
                options.modes = found_modes();
                // A BBS package may well start its doors without TERM: a
                // console that wrongly took this terminal would say so.
                options.term = "";
                break;
            case Cable::socket_fd: {
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                    ADD_FAILURE() << "socketpair failed";
                door_socket_ = ends[1];
                options.inherited = {{door_socket_, inherited_fd}};
                folder.configure("FD " + std::to_string(inherited_fd), kind.configuration);
                caller_line_ = std::make_unique<testpc::CallerLine>(ends[0]);
                break;
            }
        }
        if (!on_the_doors_terminal(kind.cable)) line_before_ = line_now();
        run_ = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"}, options);
        if (on_the_doors_terminal(kind.cable))
            line_before_ = line_state(run_->file_flags_before(), &run_->modes_before());
    }

    ~RemoteDoor() {
        if (line_tty_ >= 0) close(line_tty_);
        if (door_socket_ >= 0) close(door_socket_);
    }

    // What the caller's terminal shows.
    const testpc::Terminal& caller() const {
        if (caller_line_) return *caller_line_;
        return *run_;
    }
    // Every byte the door sent down the line.
    const std::string& received() const {
        return caller_line_ ? caller_line_->received() : run_->output();
    }
    // The sysop's terminal; none with STDIO.
    testpc::PtyRun* sysop() { return on_the_doors_terminal(kind_.cable) ? nullptr : run_.get(); }
    pid_t pid() const { return run_->pid(); }

    void type(const std::string& keys) {
        if (caller_line_) {
            caller_line_->send(keys);
        } else {
            run_->send(keys);
        }
    }

    // The caller's far end goes away: the master of the line's pty (with
    // STDIO the door's own pty) or the socket's peer is closed.
    void hang_up() {
        if (caller_line_) {
            caller_line_->hang_up();
        } else {
            run_->hang_up();
        }
    }

    void pump(int ms) {
        run_->pump(ms / 2);
        if (caller_line_) caller_line_->pump(ms / 2);
    }

    bool pump_until(const std::function<bool()>& done, int timeout_ms = prompt_timeout_ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(20);
        }
        return true;
    }

    // The wait status once the door ended, -1 when it did not in time.
    int wait_end(int timeout_ms = end_timeout_ms) {
        if (!pump_until([&] { return !run_->running(); }, timeout_ms)) return -1;
        pump(100);
        return run_->wait_end(0);
    }

    // The line as the door's side has it: the open file's flags where the
    // door shares them with the test, the terminal modes of a tty.
    std::string line_now() const {
        switch (kind_.cable) {
            case Cable::pty_path: {
                termios modes{};
                tcgetattr(line_tty_, &modes);
                return line_state(-1, &modes);
            }
            case Cable::stdio:
            case Cable::own_terminal: {
                const termios modes = run_->modes_now();
                return line_state(run_->file_flags(), &modes);
            }
            case Cable::socket_fd:
                return line_state(fcntl(door_socket_, F_GETFL), nullptr);
        }
        return {};
    }
    const std::string& line_before() const { return line_before_; }

  private:
    static std::string line_state(int flags, const termios* modes) {
        std::ostringstream state;
        if (flags >= 0) state << "flags " << std::hex << flags << std::dec << " ";
        if (modes != nullptr) state << "modes " << testpc::stty_g(*modes);
        return state.str();
    }

    const LineKind& kind_;
    int line_tty_ = -1;     // the pty slave the door opens by path
    int door_socket_ = -1;  // the door's end of the socketpair
    std::unique_ptr<testpc::CallerLine> caller_line_;
    std::unique_ptr<testpc::PtyRun> run_;
    std::string line_before_;
};

// Waits until the caller's terminal shows the prompt (and the text that
// tells this screen from the one before) and, where there is a sysop's
// terminal, until both show the same rows 1 to 24.
void wait_for_prompt(RemoteDoor& door, const std::string& prompt, const std::string& text = "") {
    testpc::PtyRun* sysop = door.sysop();
    const bool shown = door.pump_until([&] {
        return at_prompt(door.caller(), prompt) && door.caller().shows(text) &&
               (sysop == nullptr || cells_of(*sysop) == cells_of(door.caller()));
    });
    ASSERT_TRUE(shown) << "waiting for: " << prompt << "\n--- caller:\n"
                       << cells_of(door.caller())
                       << (sysop ? "--- sysop:\n" + cells_of(*sysop) : std::string());
}

// From the start of the call to the first bet: the welcome art, the
// player's statistics.
void play_to_the_first_bet(RemoteDoor& door) {
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "Press [Any Key] To Continue:"));
    door.type("x");
    ASSERT_NO_FATAL_FAILURE(
        wait_for_prompt(door, "Press [Any Key] To Continue:", "Players Current Stats"));
    door.type("x");
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "or enter your bet:"));
}

// The door ends with the exit code, and the sysop's terminal (where there
// is one) is as the door found it.
void expect_end(RemoteDoor& door, int code) {
    const int status = door.wait_end();
    ASSERT_NE(status, -1) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), code);
    if (testpc::PtyRun* sysop = door.sysop()) {
        EXPECT_EQ(testpc::stty_g(sysop->modes_now()), testpc::stty_g(sysop->modes_before()));
        EXPECT_FALSE(sysop->alternate_screen());
        EXPECT_TRUE(sysop->cursor_visible());
    }
}

using testpc::expect_only_door_bytes;

// The starts of the door on each kind of line, one test a kind.
class Remote : public ::testing::TestWithParam<LineKind> {};

std::vector<LineKind> whole_game_lines() {
    std::vector<LineKind> kinds = line_kinds;
    kinds.push_back(own_terminal);
    return kinds;
}

INSTANTIATE_TEST_SUITE_P(Lines, Remote, ::testing::ValuesIn(whole_game_lines()), name_of<LineKind>);

// ---------------------------------------------------------------------------
// A whole game

// At every prompt the caller's rows 1 to 24 are the sysop's, cell by cell
// and colour by colour; the rows checked by their text are what the game
// must show, and all that is checked with STDIO, which has no sysop's
// terminal.
TEST_P(Remote, AWholeGameLooksTheSameToTheCallerAndTheSysop) {
    CallFolder folder;
    RemoteDoor door(GetParam(), folder);

    // The welcome art (the corner of its frame as code page 437 shows it).
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "Press [Any Key] To Continue:"));
    EXPECT_EQ(door.caller().row(1).substr(0, 3), "\u2554");
    door.type("x");

    ASSERT_NO_FATAL_FAILURE(
        wait_for_prompt(door, "Press [Any Key] To Continue:", "Players Current Stats"));
    EXPECT_EQ(door.caller().row(3), "Name         : Anna Carter");
    EXPECT_EQ(door.caller().row(4), "Money       $: 100");
    EXPECT_EQ(door.caller().row(6), "Plays Left   : 2");
    door.type("x");

    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "or enter your bet:"));
    EXPECT_EQ(door.caller().row(1), "  You have $100, [C]hange Card, Bet [A]ll, Bet [H]alf");
    door.type("10\r");
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "[H]igher Or [L]ower:"));
    door.type("H");
    // Won, lost or a tie: the money has moved by the bet or half of it.
    ASSERT_NO_FATAL_FAILURE(wait_for_prompt(door, "or enter your bet:"));
    EXPECT_TRUE(std::regex_match(door.caller().row(1),
                                 std::regex("  You have \\$(110|90|95), \\[C\\]hange Card.*")))
        << door.caller().row(1);
    door.type("Q\r");

    ASSERT_NO_FATAL_FAILURE(
        wait_for_prompt(door, "Press [Any Key] To Continue:", "Total Winnings"));
    EXPECT_TRUE(door.caller().shows("Anna Carter")) << rows_of(door.caller());
    door.type("x");

    ASSERT_TRUE(door.pump_until([&] {
        return door.caller().row(1) == "Returning To BBS;  Please Wait!";
    })) << rows_of(door.caller());
    ASSERT_NO_FATAL_FAILURE(expect_end(door, 0));

    expect_only_door_bytes(door.received());
    EXPECT_EQ(door.line_now(), door.line_before());
    EXPECT_NE(folder.read("FLIPSTK.DAT"), anna_before);
    EXPECT_NE(folder.read("SCORES.ANS").find("Anna Carter"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The line given back

// How a call ends early, after the start-up took the line.
enum class Ending {
    sigterm,        // the door is told to stop at the first bet
    run_time_error  // MONTH.DAT holds no number: run-time error 106
};

using EarlyEnd = OnLine<Ending>;

std::vector<EarlyEnd> early_ends() {
    std::vector<EarlyEnd> ends;
    for (const LineKind& kind : line_kinds) {
        ends.push_back({kind, Ending::sigterm, kind.name + "_Sigterm"});
        ends.push_back({kind, Ending::run_time_error, kind.name + "_RunTimeError"});
    }
    return ends;
}

class RemoteEnd : public ::testing::TestWithParam<EarlyEnd> {};

INSTANTIATE_TEST_SUITE_P(Lines, RemoteEnd, ::testing::ValuesIn(early_ends()), name_of<EarlyEnd>);

// The line is given back as it was found (a tty's modes, the flags of a
// descriptor the door shares), and the sysop's terminal too. The door's
// normal end is the whole game above. DTR cannot be watched here: a pty
// has no modem lines (TIOCMGET fails with ENOTTY).
TEST_P(RemoteEnd, TheLineAndTheSysopsTerminalAreGivenBackAsFound) {
    const EarlyEnd& end = GetParam();
    CallFolder folder;
    if (end.how == Ending::run_time_error) folder.put("MONTH.DAT", "none\r\n");
    RemoteDoor door(end.kind, folder);

    if (end.how == Ending::sigterm) {
        ASSERT_NO_FATAL_FAILURE(play_to_the_first_bet(door));
        kill(door.pid(), SIGTERM);
        ASSERT_NO_FATAL_FAILURE(expect_end(door, 128 + SIGTERM));
    } else {
        ASSERT_NO_FATAL_FAILURE(expect_end(door, 106));
        if (testpc::PtyRun* sysop = door.sysop()) {
            EXPECT_TRUE(sysop->shows("Error in file MONTH.DAT.")) << rows_of(*sysop);
            EXPECT_TRUE(sysop->shows("Runtime error 106")) << rows_of(*sysop);
        }
    }
    EXPECT_EQ(door.line_now(), door.line_before());
    expect_only_door_bytes(door.received());
    EXPECT_EQ(folder.read("FLIPSTK.DAT"), anna_before);
}

// ---------------------------------------------------------------------------
// Carrier loss

// How the caller goes at the bet prompt.
enum class Cut {
    far_end_closed,  // the pty's master or the socket's peer is closed
    sighup           // the door is told its terminal hung up; the line stays
};

using CarrierLoss = OnLine<Cut>;

// Every line loses its far end. Where the line is the door's controlling
// terminal (STDIO: PtyRun starts the door in a session of its own on that
// pty), closing its far end also sends SIGHUP, and SIGHUP alone is a
// carrier loss as well.
std::vector<CarrierLoss> carrier_losses() {
    std::vector<CarrierLoss> losses;
    for (const LineKind& kind : line_kinds) {
        losses.push_back({kind, Cut::far_end_closed, kind.name + "_FarEndClosed"});
        if (on_the_doors_terminal(kind.cable))
            losses.push_back({kind, Cut::sighup, kind.name + "_Sighup"});
    }
    return losses;
}

class RemoteCarrier : public ::testing::TestWithParam<CarrierLoss> {};

INSTANTIATE_TEST_SUITE_P(Lines, RemoteCarrier, ::testing::ValuesIn(carrier_losses()),
                         name_of<CarrierLoss>);

// What the hang-up log's line starts with today, in the door's time zone.
std::string hung_up_today() {
    return testpc::hung_up_on("Anna Carter", std::time(nullptr));
}

TEST_P(RemoteCarrier, ALostCarrierAtTheBetIsLoggedAndLeavesThePlayerAsBefore) {
    const CarrierLoss& loss = GetParam();
    CallFolder folder;
    RemoteDoor door(loss.kind, folder);
    ASSERT_NO_FATAL_FAILURE(play_to_the_first_bet(door));
    const std::string today = hung_up_today();

    if (loss.how == Cut::sighup) {
        kill(door.pid(), SIGHUP);
    } else {
        door.hang_up();
    }
    ASSERT_NO_FATAL_FAILURE(expect_end(door, 0));

    // The day of the call; at midnight, the next day.
    const std::string log = folder.read("HANG.TXT");
    const std::string expected = log.starts_with(today) ? today : hung_up_today();
    EXPECT_EQ(log.substr(0, expected.size()), expected) << log;
    EXPECT_TRUE(std::regex_match(log.substr(std::min(expected.size(), log.size())),
                                 std::regex("[ 1]?[0-9]:[0-5][0-9]:[0-5][0-9] [ap]\\.m\\.\r\n")))
        << log;
    EXPECT_EQ(folder.read("FLIPSTK.DAT"), anna_before);
    expect_only_door_bytes(door.received());
    if (testpc::PtyRun* sysop = door.sysop()) {
        EXPECT_TRUE(sysop->shows("Carrier Lost!  There goes Alt-H <grin>!")) << rows_of(*sysop);
    }
    // A line that is still there (a signal only, or the door's end of the
    // socket) is as it was found.
    if (loss.how == Cut::sighup || loss.kind.cable == Cable::socket_fd) {
        EXPECT_EQ(door.line_now(), door.line_before());
    }
}

// ---------------------------------------------------------------------------
// A device that cannot be opened

TEST(RemoteDevice, ADeviceThatCannotBeOpenedIsNamedBeforeTheDriversMessage) {
    struct Case {
        std::string device;
        std::string inherited;  // a file the door gets as descriptor 9
        std::string named;
    } cases[] = {
        {"/nonexistent/ttyQ7", "", "COM1 is /nonexistent/ttyQ7: No such file or directory"},
        {"FD 9", "", "COM1 is FD 9: Bad file descriptor"},
        // Open, but no line: nobody is there to lose the carrier.
        {"FD 9", "WELCOME.ANS", "COM1 is FD 9: a file, not a line"},
        {"FD 9", "/dev/null", "COM1 is FD 9: a file, not a line"},
        {"/dev/null", "", "COM1 is /dev/null: a file, not a line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device + " " + c.inherited);
        CallFolder folder;
        folder.configure(c.device, "");
        testpc::RunOptions options;
        options.folder = folder.path();
        int handle = -1;
        if (!c.inherited.empty()) {
            const std::string file =
                c.inherited[0] == '/' ? c.inherited : folder.path() + "/" + c.inherited;
            handle = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
            ASSERT_GE(handle, 0);
            options.inherited = {{handle, 9}};
        }
        testpc::PtyRun run(flipstk, {"1"}, options);
        if (handle >= 0) ::close(handle);
        const int status = run.wait_end(end_timeout_ms);
        ASSERT_NE(status, -1) << "the door did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        int named = 0;
        for (int r = 1; r <= 25; ++r)
            if (run.row(r) == c.named) named = r;
        ASSERT_NE(named, 0) << rows_of(run);
        EXPECT_EQ(run.row(named + 1), "Fossil Driver Not Installed.  Aborting Program!")
            << rows_of(run);
        EXPECT_EQ(testpc::stty_g(run.modes_now()), testpc::stty_g(run.modes_before()));
        EXPECT_EQ(folder.read("FLIPSTK.DAT"), anna_before);
        EXPECT_EQ(folder.read("HANG.TXT"), "");
    }
}

}  // namespace
