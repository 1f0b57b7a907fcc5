// Several lines of one BBS at once: the real FLIPSTK on each node, started
// as the batch file starts it, all in the one folder that the real FSINIT
// set up for the board's lines, so that the nodes share the player file
// FLIPSTK.DAT, the bulletin SCORES.ANS and MONTH.DAT. The board starts as
// last month left it, so that the first doors of the month roll over. Each
// node takes calls one after the other: new players, then a player who
// first called on another node; each caller on a socket the door inherits.
// While the nodes play, a reader opens SCORES.ANS and MONTH.DAT again and
// again, as a BBS showing the bulletin would.
//
// Shown: one roll-over; every caller's record is in the player file exactly
// once, with the money and plays the caller's own screens showed; every
// read found a whole file, and a bulletin read after a caller's list was
// shown holds that caller. Then two races forced: one new caller on two
// lines at once, and doors that all read last month from MONTH.DAT.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/player.h"
#include "tests/support/bulletin.h"
#include "tests/support/caller_line.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string fsinit = std::string(FLIPSTK_BINARY_DIR) + "/fsinit";

// Generous: up to eight doors and their sanitizers share the machine with
// other tests, and each call has pauses of its own of several seconds.
constexpr int prompt_timeout_ms = 30000;
constexpr int inherited_fd = 7;
// What the configuration FSINIT writes gives each player.
constexpr int max_plays = 3;
constexpr long start_cash = 100;
constexpr long bet = 10;

const std::string any_key = "Press [Any Key] To Continue:";

// ---------------------------------------------------------------------------
// The board

// The answers a sysop gives FSINIT for each line: QuickBBS, the node's drop
// file in a folder of the node's own, the defaults for the rest. Then each
// node's configuration gets the line the BBS hands over, the caller's
// socket as an inherited descriptor, as the sysop adds it by hand.
void set_up_board(const testpc::Folder& folder, int lines) {
    testpc::RunOptions options;
    options.folder = folder.path();
    testpc::PtyRun run(fsinit, {}, options);
    const auto answer = [&](const std::string& prompt, const std::string& keys) {
        const std::string shown = prompt.substr(0, prompt.find_last_not_of(' ') + 1);
        ASSERT_TRUE(run.pump_until([&] { return run.row(run.cursor().first).starts_with(shown); },
                                   prompt_timeout_ms))
            << "waiting for " << prompt;
        run.send(keys);
    };
    ASSERT_NO_FATAL_FAILURE(answer("How Many Lines Is Your BBS: ", std::to_string(lines) + "\r"));
    for (int node = 1; node <= lines; ++node) {
        ASSERT_NO_FATAL_FAILURE(answer("What BBS Interface Are You Going To Be Using: ", "\r"));
        ASSERT_NO_FATAL_FAILURE(answer("Please Enter \"FULL\" Path And Filename: ",
                                       "node" + std::to_string(node) + "\\dorinfo1.def\r"));
        for (const char* prompt :
             {"What Comport Will You Be Using: ", "What Comm Routines Will You Be Using: ",
              "Locked Baud Rate (0=None): "})
            ASSERT_NO_FATAL_FAILURE(answer(prompt, "\r"));
        ASSERT_NO_FATAL_FAILURE(answer("What Is Your BBS Name: ", "The Test Board\r"));
        ASSERT_NO_FATAL_FAILURE(answer("What Is The Sysop's First Name: ", "arvo\r"));
        ASSERT_NO_FATAL_FAILURE(answer("What Is The Sysop's Last Name: ", "kellenbury\r"));
        ASSERT_NO_FATAL_FAILURE(answer("What Mode Will You Be Running FS In: ", "\r"));
        ASSERT_NO_FATAL_FAILURE(answer("Your Choice: ", "I\r"));
    }
    testpc::expect_clean_end(run);
    fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / "WELCOME.ANS",
                  fs::path(folder.path()) / "WELCOME.ANS");
    for (int node = 1; node <= lines; ++node) {
        const std::string config = "STAKZ" + std::to_string(node) + ".CFG";
        const std::string written = folder.read(config);
        ASSERT_NE(written.find("BBSFILE NODE" + std::to_string(node) + "\\DORINFO1.DEF\r\n"),
                  std::string::npos)
            << written;
        folder.put(config, written + "COMDEVICE FD " + std::to_string(inherited_fd) + "\r\n");
        fs::create_directory(fs::path(folder.path()) / ("node" + std::to_string(node)));
    }
}

// A caller of the board, as the drop file names them and as the game
// shows them.
struct Caller {
    std::string first, last;
    std::string name;
    // Set by the node of the caller's last call before `calls` counts it.
    long money = start_cash;
    std::atomic<int> calls = 0;
};

// One call: who calls, how many bets they make before they quit, and how
// many calls of theirs, on this node or another, have ended before it.
struct Call {
    std::size_t caller;
    int bets;
    int calls_before;
};

// The board in one folder: its callers, each node's calls in their order,
// and the names of the callers whose ranking list has been shown.
class Board {
  public:
    explicit Board(int lines) : lines_(lines), callers_(2 * static_cast<std::size_t>(lines)) {
        static const char* const firsts[] = {"AMY",  "BORIS", "CLARA", "DMITRI",
                                             "ELSA", "FINN",  "GRETA", "HUGO"};
        for (int node = 1; node <= lines; ++node) {
            for (int k = 0; k < 2; ++k) {
                Caller& caller = callers_[index(node, k)];
                caller.first = firsts[node - 1];
                caller.last = std::string(k == 0 ? "NORTH" : "SOUTH") + std::to_string(node);
                caller.name = std::string(1, caller.first[0]) + lower(caller.first.substr(1)) +
                              " " + caller.last[0] + lower(caller.last.substr(1));
            }
            // Two new players, then the first caller of the next node,
            // who comes back here.
            const int next = node % lines + 1;
            plan_.push_back(
                {{index(node, 0), 2, 0}, {index(node, 1), 1, 0}, {index(next, 0), 1, 1}});
        }
    }

    const testpc::Folder& folder() const { return folder_; }
    int lines() const { return lines_; }
    std::vector<Caller>& callers() { return callers_; }
    const std::vector<Call>& calls_of(int node) const { return plan_[node - 1]; }

    std::set<std::string> names() const {
        std::set<std::string> all;
        for (const Caller& caller : callers_) all.insert(caller.name);
        return all;
    }

    void ranked(const std::string& name) {
        std::lock_guard lock(mutex_);
        ranked_.insert(name);
    }
    std::set<std::string> ranked() const {
        std::lock_guard lock(mutex_);
        return ranked_;
    }

    // A node that could not go on: whoever waits for its callers stops.
    std::atomic<bool> failed = false;

  private:
    static std::size_t index(int node, int k) { return 2 * static_cast<std::size_t>(node - 1) + k; }
    static std::string lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }

    testpc::Folder folder_{"flipstk-nodes"};
    int lines_;
    std::vector<Caller> callers_;
    std::vector<std::vector<Call>> plan_;
    mutable std::mutex mutex_;
    std::set<std::string> ranked_;
};

// ---------------------------------------------------------------------------
// A call on a node

// The door of a node started for one call: the caller's socket inherited,
// the sysop's console on a pty, the clock in universal time.
class NodeDoor {
  public:
    NodeDoor(const testpc::Folder& folder, int node) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
            ADD_FAILURE() << "socketpair failed";
        testpc::RunOptions options;
        options.folder = folder.path();
        options.environment = {"TZ=UTC0"};
        options.inherited = {{ends[1], inherited_fd}};
        caller_ = std::make_unique<testpc::CallerLine>(ends[0]);
        sysop_ = std::make_unique<testpc::PtyRun>(
            flipstk, std::vector<std::string>{std::to_string(node)}, options);
        close(ends[1]);
    }

    const testpc::Terminal& caller() const { return *caller_; }
    void type(const std::string& keys) { caller_->send(keys); }

    bool pump_until(const std::function<bool()>& done) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(prompt_timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(10);
        }
        return true;
    }

    // Reads what the door sent to either side for up to ms milliseconds.
    void pump(int ms) {
        sysop_->pump(0);
        caller_->pump(ms);
    }

    // Waits until the caller's cursor stands at the end of the prompt and
    // the screen shows the text and passes the check.
    void expect_prompt(const std::string& prompt, const std::string& text = "",
                       const std::function<bool()>& check = {}) {
        const testpc::Terminal& t = caller();
        ASSERT_TRUE(pump_until([&] {
            return t.row(t.cursor().first).ends_with(prompt) && t.shows(text) &&
                   (!check || check());
        })) << "waiting for: "
            << prompt << "\n"
            << rows();
    }

    pid_t pid() const { return sysop_->pid(); }

    // Whether the door holds the file open, the way the system lists the
    // files a process has open (compared by inode, as a pipe is not a
    // file that std::filesystem compares). Until the door's program runs,
    // the process is a copy of the test, with the test's files.
    bool has_open(const std::string& file) const {
        const std::string process = "/proc/" + std::to_string(pid());
        std::error_code error;
        if (fs::read_symlink(process + "/exe", error) != fs::canonical(flipstk, error))
            return false;
        struct stat wanted {};
        if (::stat(file.c_str(), &wanted) != 0) return false;
        for (const auto& fd : fs::directory_iterator(process + "/fd", error)) {
            struct stat open {};
            if (::stat(fd.path().c_str(), &open) == 0 && open.st_dev == wanted.st_dev &&
                open.st_ino == wanted.st_ino)
                return true;
        }
        return false;
    }

    // The wait status once the door ended, -1 when it did not in time.
    int wait_end() {
        if (!pump_until([&] { return !sysop_->running(); })) return -1;
        return sysop_->wait_end(0);
    }

    std::string rows() const {
        std::string all;
        for (int r = 1; r <= 24; ++r) all += caller_->row(r) + "\n";
        return all;
    }

  private:
    std::unique_ptr<testpc::CallerLine> caller_;
    std::unique_ptr<testpc::PtyRun> sysop_;
};

// The money on the bet prompt's first row, -1 when it shows none.
long money_shown(const testpc::Terminal& caller) {
    static const std::regex prompt("  You have \\$([0-9,]+)[,!].*");
    std::smatch match;
    const std::string row = caller.row(1);
    if (!std::regex_match(row, match, prompt)) return -1;
    std::string digits = match[1];
    std::erase(digits, ',');
    return std::stol(digits);
}

// The caller's drop file on the node, then the whole call: the welcome
// art, the instructions question for a new player, the statistics, the
// bets with a guess each, quit, the ranking list, the end of the door.
void play_call(Board& board, int node, const Call& call) {
    Caller& who = board.callers()[call.caller];
    const int calls_before = call.calls_before;
    const bool new_player = calls_before == 0;
    board.folder().put(
        "node" + std::to_string(node) + "/DORINFO1.DEF",
        testpc::fixture("DORINFO1.DEF").set(4, "COM1").set(7, who.first).set(8, who.last).bytes());
    NodeDoor door(board.folder(), node);
    const testpc::Terminal& caller = door.caller();

    ASSERT_NO_FATAL_FAILURE(door.expect_prompt(any_key));
    door.type("x");
    if (new_player) {
        ASSERT_NO_FATAL_FAILURE(door.expect_prompt("Would you like instructions (Y/N):"));
        door.type("N");
    }
    ASSERT_NO_FATAL_FAILURE(door.expect_prompt(any_key, "Players Current Stats"));
    EXPECT_EQ(caller.row(3), "Name         : " + who.name);
    EXPECT_EQ(caller.row(4), "Money       $: " + std::to_string(who.money));
    EXPECT_EQ(caller.row(6), "Plays Left   : " + std::to_string(max_plays - 1 - calls_before));
    door.type("x");

    ASSERT_NO_FATAL_FAILURE(door.expect_prompt("or enter your bet:"));
    long money = money_shown(caller);
    EXPECT_EQ(money, who.money);
    for (int b = 0; b < call.bets; ++b) {
        door.type(std::to_string(bet) + "\r");
        ASSERT_NO_FATAL_FAILURE(door.expect_prompt("[H]igher Or [L]ower:"));
        door.type(b % 2 == 0 ? "H" : "L");
        // Won, lost, or a tie that costs half the bet.
        ASSERT_NO_FATAL_FAILURE(door.expect_prompt("or enter your bet:", "",
                                                   [&] { return money_shown(caller) != money; }));
        const long now = money_shown(caller);
        EXPECT_TRUE(now == money + bet || now == money - bet || now == money - bet / 2)
            << money << " then " << now;
        money = now;
    }
    door.type("Q\r");

    // The caller's own line on the list, with the money of the game.
    ASSERT_NO_FATAL_FAILURE(door.expect_prompt(any_key, "Total Winnings"));
    std::string own = who.name;
    own.resize(33, ' ');
    own += "$" + std::to_string(money);
    bool listed = false;
    for (int r = 7; r <= 23; ++r) listed = listed || caller.row(r).find(own) == 12;
    EXPECT_TRUE(listed) << own << "\n" << door.rows();
    board.ranked(who.name);
    door.type("x");

    const int status = door.wait_end();
    ASSERT_NE(status, -1) << "the door did not end\n" << door.rows();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    who.money = money;
    who.calls.store(calls_before + 1);
}

// Each call of the node in turn. A caller who comes back is waited for
// until their earlier call on the other node has ended.
void run_node(Board& board, int node) {
    for (const Call& call : board.calls_of(node)) {
        const Caller& who = board.callers()[call.caller];
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * prompt_timeout_ms);
        while (who.calls < call.calls_before && !board.failed &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (board.failed) return;
        bool done = false;
        if (who.calls == call.calls_before) {
            play_call(board, node, call);
            done = !::testing::Test::HasFatalFailure();
        }
        if (!done) {
            ADD_FAILURE() << "node " << node << ": the call of " << who.name << " failed";
            board.failed = true;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Last month

// The date in universal time, the doors' time zone.
std::tm utc_now() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    return utc;
}

std::string month_line(int month) {
    return std::to_string(month) + "\r\n";
}

// The board as last month left it: its month, its players (one of them
// with the name of a caller of this month), its bulletin, and the bulletin
// of the month before. The first door of the new month rolls over, once.
struct LastMonth {
    std::string month = month_line((utc_now().tm_mon + 11) % 12 + 1);
    std::string bulletin = "\x1b[40m\x1b[2J" + testpc::header_around(title()) + "\r\n" +
                           testpc::list_line(1, "Olga Oldtimer", "5,000") + "\r\n" +
                           testpc::list_line(2, "Amy North1", "250") + "\r\n";
    std::string month_before = "the month before last month's bulletin\r\n";

    static std::string title() {
        std::string title = " Flipstakes last month";
        title.resize(76, ' ');
        return title;
    }
    static std::string player(const std::string& name, double money) {
        game::PlayerRecord record;
        record.name.assign(name);
        record.money = money;
        record.plays_left = 0;
        record.last_time_in = game::day_number(1991, 2, 1);
        std::string bytes(game::player_record_size, '\0');
        game::encode_player(record, reinterpret_cast<std::uint8_t*>(bytes.data()));
        return bytes;
    }

    void put(const testpc::Folder& folder) const {
        folder.put("MONTH.DAT", month);
        folder.put("FLIPSTK.DAT", player("Olga Oldtimer", 5000) + player("Amy North1", 250));
        folder.put("SCORES.ANS", bulletin);
        folder.put("LMONTH.ANS", month_before);
    }
};

// ---------------------------------------------------------------------------
// The reader

struct Reads {
    long scores = 0;        // SCORES.ANS opened and read
    long scores_whole = 0;  // ... and found a whole bulletin
    long this_month = 0;    // reads of this month's bulletins among them
    long bulletins = 0;     // different files among them, one for each write seen
    long month = 0;         // MONTH.DAT opened and read
    long month_whole = 0;
    std::vector<std::string> faults;  // the first few
    long fault_count = 0;

    void fault(const std::string& what) {
        if (++fault_count <= 5) faults.push_back(what);
    }
};

// A file read whole, as a BBS reads a bulletin: its bytes, and which file
// it was (a file replaced by another is another inode).
struct FileRead {
    std::string bytes;
    ino_t inode = 0;
};

// None when there is no such file.
std::optional<FileRead> read_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) ADD_FAILURE() << path << ": " << std::strerror(errno);
        return std::nullopt;
    }
    FileRead file;
    struct stat st {};
    if (fstat(fd, &st) == 0) file.inode = st.st_ino;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        file.bytes.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return file;
}

// What is wrong with a bulletin, empty for a whole one: the header, then
// one list line after another with places 1, 2, 3 and the money from the
// most down, each ended by CR LF, each a different caller of the board,
// and among them every caller in `listed`.
std::string bulletin_fault(const std::string& bytes, const std::set<std::string>& callers,
                           const std::set<std::string>& listed) {
    if (bytes.size() < testpc::title_offset + 76) return "cut short in the header";
    const std::string title = testpc::title_in(bytes);
    const std::string header = "\x1b[40m\x1b[2J" + testpc::header_around(title) + "\r\n";
    if (!title.starts_with(" Flipstakes ") || !bytes.starts_with(header)) return "a wrong header";
    std::string_view rest(bytes);
    rest.remove_prefix(header.size());
    std::set<std::string> names;
    long above = -1;
    for (int place = 1; !rest.empty(); ++place) {
        const std::size_t end = rest.find("\r\n");
        if (end == rest.npos) return "a last line without its end";
        const std::string line(rest.substr(0, end));
        rest.remove_prefix(end + 2);
        if (line.size() < 47) return "a short line: " + line;
        std::string name = line.substr(12, 33);
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string money = line.substr(46);
        if (line != testpc::list_line(place, name, money) ||
            money.find_first_not_of("0123456789,") != std::string::npos)
            return "a wrong line: " + line;
        if (callers.count(name) == 0) return "nobody's line: " + line;
        if (!names.insert(name).second) return "listed twice: " + name;
        std::string digits = money;
        std::erase(digits, ',');
        const long value = std::stol(digits);
        if (above >= 0 && value > above) return "out of order: " + line;
        above = value;
    }
    for (const std::string& name : listed)
        if (names.count(name) == 0) return "without " + name + ", whose list was shown before";
    return {};
}

// Reads SCORES.ANS and MONTH.DAT one after the other until told to stop.
// MONTH.DAT holds last month until the roll-over and this month from then
// on, and is never missing. SCORES.ANS is last month's bulletin until the
// roll-over moves it away, then missing until the first game of the month
// ends, then one whole bulletin of this month after another.
void read_while_playing(const Board& board, const LastMonth& last_month,
                        const std::atomic<bool>& stop, Reads& reads) {
    const std::string scores = board.folder().path() + "/SCORES.ANS";
    const std::string month_path = board.folder().path() + "/MONTH.DAT";
    const std::string month = month_line(utc_now().tm_mon + 1);
    const std::set<std::string> callers = board.names();
    bool new_bulletin = false, new_month = false;
    ino_t last = 0;
    while (!stop) {
        const std::set<std::string> listed = board.ranked();
        if (const std::optional<FileRead> read = read_file(scores)) {
            ++reads.scores;
            std::string fault;
            if (read->bytes == last_month.bulletin) {
                if (new_bulletin) fault = "last month's bulletin came back";
            } else {
                new_bulletin = true;
                ++reads.this_month;
                fault = bulletin_fault(read->bytes, callers, listed);
            }
            if (fault.empty()) {
                ++reads.scores_whole;
            } else {
                reads.fault("SCORES.ANS: " + fault);
            }
            if (read->inode != last) {
                ++reads.bulletins;
                last = read->inode;
            }
        } else if (new_bulletin) {
            reads.fault("SCORES.ANS was missing");
        }
        if (const std::optional<FileRead> read = read_file(month_path)) {
            ++reads.month;
            new_month = new_month || read->bytes == month;
            if (read->bytes == month || (read->bytes == last_month.month && !new_month)) {
                ++reads.month_whole;
            } else {
                reads.fault("MONTH.DAT held \"" + read->bytes + "\"");
            }
        } else {
            reads.fault("MONTH.DAT was missing");
        }
    }
}

// ---------------------------------------------------------------------------
// The nodes at once

class Nodes : public ::testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Lines, Nodes, ::testing::Values(2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Nodes";
                         });

TEST_P(Nodes, EveryCallerIsStoredOnceAndEveryReadFindsAWholeFile) {
    Board board(GetParam());
    ASSERT_NO_FATAL_FAILURE(set_up_board(board.folder(), board.lines()));
    const LastMonth last_month;
    last_month.put(board.folder());

    std::atomic<bool> stop = false;
    Reads reads;
    std::thread reader(read_while_playing, std::cref(board), std::cref(last_month), std::cref(stop),
                       std::ref(reads));
    std::vector<std::thread> nodes;
    for (int node = 1; node <= board.lines(); ++node)
        nodes.emplace_back(run_node, std::ref(board), node);
    for (std::thread& node : nodes) node.join();
    stop = true;
    reader.join();
    ASSERT_FALSE(board.failed);

    // One roll-over: last month's bulletin became LMONTH.ANS, and none of
    // last month's players is left.
    EXPECT_EQ(board.folder().read("LMONTH.ANS"), last_month.bulletin);
    EXPECT_EQ(board.folder().read("MONTH.DAT"), month_line(utc_now().tm_mon + 1));

    // The player file: one record of each caller of this month, as their
    // last call left it: the money shown, the plays of today's calls taken.
    const std::string file = board.folder().read("FLIPSTK.DAT");
    EXPECT_EQ(file.size() % game::player_record_size, 0u) << file.size();
    const std::tm utc = utc_now();
    const std::int32_t today = game::day_number(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday);
    std::map<std::string, game::PlayerRecord> found;
    long records = 0;
    for (std::size_t at = 0; at + game::player_record_size <= file.size();
         at += game::player_record_size) {
        ++records;
        const game::PlayerRecord record =
            game::decode_player(reinterpret_cast<const std::uint8_t*>(file.data() + at));
        EXPECT_TRUE(found.emplace(record.name.str(), record).second)
            << "twice: " << record.name.str();
    }
    long written = 0;
    for (const Caller& who : board.callers()) {
        SCOPED_TRACE(who.name);
        written += who.calls > 0 ? 1 : 0;
        const auto record = found.find(who.name);
        ASSERT_NE(record, found.end()) << "lost";
        EXPECT_EQ(record->second.money, static_cast<double>(who.money));
        EXPECT_EQ(record->second.plays_left, max_plays - who.calls);
        EXPECT_EQ(record->second.last_time_in, today);
    }
    EXPECT_EQ(records, static_cast<long>(board.callers().size()));

    // The last bulletin lists them all with that money.
    const std::string scores = board.folder().read("SCORES.ANS");
    EXPECT_EQ(bulletin_fault(scores, board.names(), board.names()), "");
    for (const Caller& who : board.callers()) {
        std::string tail = who.name;
        tail.resize(33, ' ');
        EXPECT_NE(scores.find(tail + "$" + std::to_string(who.money) + "\r\n"), std::string::npos)
            << who.name;
    }
    // No writer's temporary file is left behind.
    for (const auto& entry : fs::directory_iterator(board.folder().path()))
        EXPECT_NE(entry.path().extension(), ".TMP") << entry.path();

    EXPECT_GT(reads.this_month, 0);
    EXPECT_EQ(reads.scores_whole, reads.scores);
    EXPECT_EQ(reads.month_whole, reads.month);
    EXPECT_EQ(reads.fault_count, 0);
    for (const std::string& fault : reads.faults) ADD_FAILURE() << fault;

    RecordProperty("players_written", std::to_string(written));
    RecordProperty("players_found", std::to_string(records));
    RecordProperty("scores_reads", std::to_string(reads.scores));
    RecordProperty("scores_reads_whole", std::to_string(reads.scores_whole));
    RecordProperty("scores_reads_this_month", std::to_string(reads.this_month));
    RecordProperty("bulletins_seen", std::to_string(reads.bulletins));
    RecordProperty("month_reads", std::to_string(reads.month));
    std::cout << board.lines() << " nodes: players written " << written << ", found " << records
              << "; SCORES.ANS reads while writing " << reads.scores << ", whole "
              << reads.scores_whole << ", of this month's bulletins " << reads.this_month
              << ", bulletin files among them " << reads.bulletins << "; MONTH.DAT reads "
              << reads.month << ", whole " << reads.month_whole << "\n";
}

// ---------------------------------------------------------------------------
// A new month on several lines at once

// Doors on several lines start at once in a new month, and each reads
// MONTH.DAT before any of them has written the new month into it. Here
// MONTH.DAT is a pipe that hands last month to one reader at a time, so
// that every door that reads it there reads last month. The first door
// rolls over; none may roll over after it, which would throw away the
// bulletin just kept as last month's (and any player of the new month).
TEST(NodesNewMonth, DoorsStartingAtOnceRollOverOnce) {
    constexpr int lines = 4;
    testpc::Folder folder("flipstk-nodes");
    ASSERT_NO_FATAL_FAILURE(set_up_board(folder, lines));
    const LastMonth last_month;
    last_month.put(folder);
    const std::string month_path = folder.path() + "/MONTH.DAT";
    fs::remove(month_path);
    ASSERT_EQ(mkfifo(month_path.c_str(), 0600), 0);
    // Read and write, so that the pipe never waits for a reader and the
    // doors' opens never wait for a writer.
    const int pipe = ::open(month_path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(pipe, 0);

    std::vector<std::unique_ptr<NodeDoor>> doors;
    for (int node = 1; node <= lines; ++node) {
        folder.put("node" + std::to_string(node) + "/DORINFO1.DEF",
                   testpc::fixture("DORINFO1.DEF").set(4, "COM1").bytes());
        doors.push_back(std::make_unique<NodeDoor>(folder, node));
    }
    // Each door has come to MONTH.DAT and opened it.
    for (auto& door : doors) {
        ASSERT_TRUE(door->pump_until([&] {
            for (auto& other : doors) other->pump(0);
            return door->has_open(month_path);
        })) << "a door that never opened MONTH.DAT";
    }
    // Then last month once for each reader that asks, while one asks
    // within a few seconds.
    int handed = 0;
    for (; handed < lines; ++handed) {
        ASSERT_EQ(::write(pipe, last_month.month.data(), last_month.month.size()),
                  static_cast<ssize_t>(last_month.month.size()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        int waiting = 1;
        while (waiting > 0 && std::chrono::steady_clock::now() < until) {
            for (auto& door : doors) door->pump(5);
            ASSERT_EQ(ioctl(pipe, FIONREAD, &waiting), 0);
        }
        if (waiting > 0) break;
    }
    ::close(pipe);
    for (auto& door : doors) ASSERT_NO_FATAL_FAILURE(door->expect_prompt(any_key));

    EXPECT_EQ(handed, 1) << "doors that read last month";
    EXPECT_EQ(folder.read("LMONTH.ANS"), last_month.bulletin);
    EXPECT_EQ(folder.read("MONTH.DAT"), month_line(utc_now().tm_mon + 1));
    EXPECT_FALSE(fs::exists(folder.path() + "/FLIPSTK.DAT"));
    EXPECT_FALSE(fs::exists(folder.path() + "/SCORES.ANS"));
}

}  // namespace

// ---------------------------------------------------------------------------
// One new caller on two nodes at once

// A board that lets a caller on two lines at once, or two callers of one
// name: both doors look for the player before either has written a record.
// The player is stored once, and both games write that one record.
TEST(NodesOneCaller, ANewCallerOnTwoNodesAtOnceIsStoredOnce) {
    testpc::Folder folder("flipstk-nodes");
    ASSERT_NO_FATAL_FAILURE(set_up_board(folder, 2));
    std::vector<std::unique_ptr<NodeDoor>> doors;
    for (int node = 1; node <= 2; ++node) {
        folder.put("node" + std::to_string(node) + "/DORINFO1.DEF",
                   testpc::fixture("DORINFO1.DEF").set(4, "COM1").bytes());
        doors.push_back(std::make_unique<NodeDoor>(folder, node));
    }
    const auto on_both = [&](const std::string& prompt, const std::string& text,
                             const std::string& keys) {
        for (auto& door : doors) ASSERT_NO_FATAL_FAILURE(door->expect_prompt(prompt, text));
        for (auto& door : doors) door->type(keys);
    };
    ASSERT_NO_FATAL_FAILURE(on_both(any_key, "", "x"));
    ASSERT_NO_FATAL_FAILURE(on_both("Would you like instructions (Y/N):", "", "N"));
    ASSERT_NO_FATAL_FAILURE(on_both(any_key, "Players Current Stats", "x"));
    ASSERT_NO_FATAL_FAILURE(on_both("or enter your bet:", "", "Q\r"));
    ASSERT_NO_FATAL_FAILURE(on_both(any_key, "Total Winnings", "x"));
    for (auto& door : doors) {
        const int status = door->wait_end();
        ASSERT_NE(status, -1) << "the door did not end\n" << door->rows();
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    const std::string file = folder.read("FLIPSTK.DAT");
    ASSERT_EQ(file.size(), game::player_record_size);
    const game::PlayerRecord record =
        game::decode_player(reinterpret_cast<const std::uint8_t*>(file.data()));
    EXPECT_EQ(record.name.str(), "Anna Carter");
    EXPECT_EQ(record.money, static_cast<double>(start_cash));
    EXPECT_EQ(record.plays_left, max_plays - 1);
    const std::string scores = folder.read("SCORES.ANS");
    EXPECT_EQ(bulletin_fault(scores, {"Anna Carter"}, {"Anna Carter"}), "");
    EXPECT_EQ(scores.find("Anna Carter"), scores.rfind("Anna Carter")) << "listed twice";
}
