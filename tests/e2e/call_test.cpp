// Whole calls of the built FLIPSTK as a BBS makes them, one node at a
// time. The node's folder is set up by the real FSINIT, answered key by
// key, and the sysop adds the line's device to the configuration; the BBS
// leaves its drop file there and starts the door as the batch file says.
// The caller is on a pty, on the door's standard input and output, on an
// inherited socket or behind a real telnet client; the sysop watches on the
// door's own terminal or, when that is the caller's, through the viewer.
//
// Every call is a row of the table at the end: the BBS type, the line, the
// game the caller plays and what the files must hold afterwards. At every
// key wait the caller's screen (what came down the line, rendered as a
// code page 437 ANSI terminal shows it) is the sysop's, rows 1 to 24, cell
// by cell and colour by colour. The files are built from the rules of the
// game: the cards are known because the test deals them itself, with the
// game's own deal, from the DOS time of the moment the door dealt. A
// caller's time running out is not sat through: the door's clocks are
// moved on past it (tests/support/moved_clock.h).
//
// The caller's terminal takes the bytes as a PC's ANSI driver does where it
// and a VT100 differ by nature (ESC[2J also homes the cursor, ESC[s and
// ESC[u save and restore the position only; see tests/support/terminal.h).
// Nothing these games draw reaches the last column in a way that wraps
// differently on the two, so every cell of rows 1 to 24 is compared; only a
// blank's foreground, which never shows, is left out (see
// tests/support/screen_cells.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "game/round.h"
#include "game/state.h"
#include "pc/clock.h"
#include "setup/answers.h"
#include "setup/writer.h"
#include "tests/support/bulletin.h"
#include "tests/support/caller_line.h"
#include "tests/support/deals.h"
#include "tests/support/door_bytes.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/hang_log.h"
#include "tests/support/moved_clock.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"
#include "tests/support/screen_cells.h"
#include "tests/support/telnet_client.h"

namespace {

namespace fs = std::filesystem;
using testpc::at_prompt;
using testpc::card_at;
using testpc::cells_of;
using testpc::Deal;
using testpc::deals_between;
using testpc::Moment;
using testpc::position_slots;
using testpc::rows_of;
using testpc::spare_slots;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string fsinit = std::string(FLIPSTK_BINARY_DIR) + "/fsinit";
const std::string stakeview = std::string(FLIPSTK_BINARY_DIR) + "/stakeview";

// Generous: the door pauses two seconds at many steps and at its end, and
// other tests run beside these.
constexpr int wait_ms = 30000;
constexpr int door_fd = 7;

const std::string any_key = "Press [Any Key] To Continue:";
const std::string bet_prompt = "or enter your bet:";
const std::string last_bet_prompt = "Bet [A]ll:";
const std::string guess_prompt = "[H]igher Or [L]ower:";

// ---------------------------------------------------------------------------
// The node set up by FSINIT

// The BBS packages, each with its drop file for Anna Carter calling with
// ANSI at 2400 and the minutes she has left.
enum class Bbs { quick, rbbs, pcb12, pcb14, wwiv, gap, spitfire, wildcat, phoenix, gt, door32 };

struct BbsType {
    Bbs bbs;
    int choice;  // FSINIT's answer to the BBS type; DOOR32 is set by hand
    const char* drop_name;
    int port;  // the COM port the drop file (or, for GT-Power, FSINIT) gives
};

const BbsType bbs_types[] = {
    {Bbs::quick, 1, "DORINFO1.DEF", 2},   {Bbs::rbbs, 2, "DORINFO1.DEF", 2},
    {Bbs::pcb14, 3, "PCBOARD.SYS", 2},    {Bbs::pcb12, 4, "PCBOARD.SYS", 1},
    {Bbs::wwiv, 5, "CHAIN.TXT", 2},       {Bbs::gap, 6, "DOOR.SYS", 2},
    {Bbs::spitfire, 7, "SFDOORS.DAT", 2}, {Bbs::wildcat, 8, "CALLINFO.BBS", 2},
    {Bbs::phoenix, 9, "INFO.BBS", 2},     {Bbs::gt, 0, "GTUSER.BBS", 1},
    {Bbs::door32, 6, "DOOR32.SYS", 1},
};

const BbsType& type_of(Bbs bbs) {
    for (const BbsType& t : bbs_types)
        if (t.bbs == bbs) return t;
    return bbs_types[0];
}

// The drop file's bytes with the caller's minutes put in.
std::string drop_file(Bbs bbs, int minutes) {
    const std::string m = std::to_string(minutes);
    switch (bbs) {
        case Bbs::quick:
        case Bbs::rbbs:
            return testpc::fixture("DORINFO1.DEF").set(12, m).bytes();
        case Bbs::wwiv:  // seconds
            return testpc::fixture("CHAIN.TXT")
                .set(16, std::to_string(minutes * 60) + ".00")
                .bytes();
        case Bbs::phoenix:
            return testpc::fixture("INFO.BBS").set(7, m).bytes();
        case Bbs::wildcat:
            return testpc::fixture("CALLINFO.BBS").set(5, m).bytes();
        case Bbs::gap:
            return testpc::fixture("DOOR.SYS").set(19, m).bytes();
        case Bbs::spitfire:
            return testpc::fixture("SFDOORS.DAT").set(7, m).bytes();
        case Bbs::gt: {
            // Logged on this minute, so the minutes allowed are all left.
            const std::tm t = Moment::now().utc();
            char logon[32];
            std::snprintf(logon, sizeof logon, "%02d:%02d", t.tm_hour, t.tm_min);
            return "7 ANNA CARTER 50 2400,N,8,1 ANSI 25 " + m + " 01-12-91 " + logon + "\r\n";
        }
        case Bbs::pcb12:  // logon at 600 s, now 2400 s: B - 1800 seconds left
            return testpc::pcboard12().put(76, testpc::mbf(minutes * 60.0 + 1800)).bytes;
        case Bbs::pcb14:  // 15 minutes used
            return testpc::pcboard14()
                .put(109, testpc::word(static_cast<std::int16_t>(minutes + 15)))
                .bytes;
        case Bbs::door32:  // a telnet call on the socket the BBS hands down
            return testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).set(9, m).bytes();
    }
    return {};
}

// FSINIT run in the folder, each answer typed when its field waits: one
// node of the BBS type, its drop file in the folder, its COM port, the
// door's own serial routines or a FOSSIL, the rest as offered.
void set_up_node(const testpc::Folder& folder, const BbsType& type, bool internal) {
    testpc::RunOptions options;
    options.folder = folder.path();
    testpc::PtyRun run(fsinit, {}, options);
    const std::pair<std::string, std::string> answers[] = {
        {"How Many Lines Is Your BBS: ", "\r"},
        {"What BBS Interface Are You Going To Be Using: ", std::to_string(type.choice) + "\r"},
        {"Please Enter \"FULL\" Path And Filename: ", std::string(type.drop_name) + "\r"},
        {"What Comport Will You Be Using: ", std::to_string(type.port) + "\r"},
        {"What Comm Routines Will You Be Using: ", internal ? "1\r" : "2\r"},
        {"Locked Baud Rate (0=None): ", "\r"},
        {"What Is Your BBS Name: ", "The Test Board\r"},
        {"What Is The Sysop's First Name: ", "arvo\r"},
        {"What Is The Sysop's Last Name: ", "kellenbury\r"},
        {"What Mode Will You Be Running FS In: ", "\r"},
        {"Your Choice: ", "I\r"},
    };
    for (const auto& [prompt, keys] : answers) {
        const std::string field = prompt.substr(0, prompt.find_last_not_of(' ') + 1);
        ASSERT_TRUE(
            run.pump_until([&] { return run.row(run.cursor().first).starts_with(field); }, wait_ms))
            << "waiting for " << prompt << "\n"
            << rows_of(run);
        run.send(keys);
    }
    ASSERT_NO_FATAL_FAILURE(testpc::expect_clean_end(run, wait_ms));
    const setup::SetupAnswers given{.bbs_choice = static_cast<std::int16_t>(type.choice),
                                    .bbs_file = type.drop_name,
                                    .com_port = static_cast<std::int16_t>(type.port),
                                    .comm_routines = static_cast<std::int16_t>(internal ? 1 : 2),
                                    .locked_baud = 0,
                                    .bbs_name = "The Test Board",
                                    .sysop_first = "Arvo",
                                    .sysop_last = "Kellenbury",
                                    .line_mode = 2};
    ASSERT_EQ(folder.read("STAKZ1.CFG"), setup::node_config_text(1, given));
    ASSERT_NE(folder.read("STAKZ1.BAT").find("FLIPSTK 1\r\n"), std::string::npos);
}

// The sysop's edit of the configuration: a line replaced.
void replace_line(const testpc::Folder& folder, const std::string& line, const std::string& by) {
    std::string text = folder.read("STAKZ1.CFG");
    const std::size_t at = text.find(line + "\r\n");
    ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
    folder.put("STAKZ1.CFG", text.replace(at, line.size(), by));
}

// The line's device for this call, in place of the last call's.
void set_device(const testpc::Folder& folder, const std::string& device) {
    std::string text = folder.read("STAKZ1.CFG");
    if (const std::size_t at = text.find("COMDEVICE "); at != std::string::npos)
        text.erase(at, text.find("\r\n", at) + 2 - at);
    folder.put("STAKZ1.CFG", text + "COMDEVICE " + device + "\r\n");
}

// ---------------------------------------------------------------------------
// The call

enum class Line {
    pty_path,  // COMDEVICE names a pty's slave; the caller is on its master
    stdio,     // COMDEVICE STDIO: the door's own pty is the caller's
    socket,    // COMDEVICE FD 7: a socketpair's end inherited as 7
    telnet,    // the drop file names descriptor 7, a loopback telnet client's
};

// The door started on its line as the batch file starts it (FLIPSTK 1),
// the caller's terminal and the sysop's.
class Call {
  public:
    Call(const testpc::Folder& folder, Line line) : folder_(folder), line_(line) {
        testpc::RunOptions options;
        options.folder = folder.path();
        options.environment = clock_.environment();
        options.environment.push_back("TZ=UTC0");
        switch (line) {
            case Line::pty_path: {
                int master = -1;
                if (openpty(&master, &line_tty_, nullptr, nullptr, nullptr) != 0)
                    ADD_FAILURE() << "openpty failed";
                fcntl(master, F_SETFD, FD_CLOEXEC);
                fcntl(line_tty_, F_SETFD, FD_CLOEXEC);
                set_device(folder, ttyname(line_tty_));
                line_caller_ = std::make_unique<testpc::CallerLine>(master);
                break;
            }
            case Line::stdio:
                set_device(folder, "STDIO");
                options.rows = 24;
                options.encoding = testpc::Terminal::Encoding::cp437;
                options.term = "";
                break;
            case Line::socket: {
                int ends[2];
                if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
                    ADD_FAILURE() << "socketpair failed";
                door_end_ = ends[1];
                options.inherited = {{door_end_, door_fd}};
                set_device(folder, "FD " + std::to_string(door_fd));
                line_caller_ = std::make_unique<testpc::CallerLine>(ends[0]);
                break;
            }
            case Line::telnet: {
                listener_ = std::make_unique<testpc::Listener>();
                client_ = std::make_unique<testpc::PtyRun>(
                    *testpc::telnet_client(),
                    std::vector<std::string>{"127.0.0.1", std::to_string(listener_->port)},
                    testpc::telnet_options());
                door_end_ = listener_->accept_within(wait_ms);
                if (door_end_ < 0) ADD_FAILURE() << "the telnet client did not connect";
                options.inherited = {{door_end_, door_fd}};
                break;
            }
        }
        door_ = std::make_unique<testpc::PtyRun>(flipstk, std::vector<std::string>{"1"}, options);
        if (door_end_ >= 0) ::close(door_end_);
        door_end_ = -1;
    }

    ~Call() {
        if (line_tty_ >= 0) ::close(line_tty_);
    }

    // What the caller's terminal shows, and the bytes it took in.
    const testpc::Terminal& caller() const {
        if (line_caller_) return *line_caller_;
        if (client_) return *client_;
        return *door_;
    }
    std::size_t caller_bytes() const {
        if (line_caller_) return line_caller_->received().size();
        if (client_) return client_->output().size();
        return door_->output().size();
    }
    // Every byte the door sent the caller; nothing known behind a telnet
    // client, whose terminal shows its own words too.
    std::optional<std::string> received() const {
        if (line_caller_) return line_caller_->received();
        if (client_) return {};
        return door_->output();
    }
    // The sysop's screen: the door's own terminal, or the viewer attached
    // to the node when the door's terminal is the caller's.
    const testpc::PtyRun& sysop() const { return viewer_ ? *viewer_ : *door_; }
    testpc::PtyRun& door() { return *door_; }

    void type(const std::string& keys) {
        typed_at_ = caller_bytes();
        if (line_caller_) {
            line_caller_->send(keys);
        } else if (client_) {
            client_->send(keys);
        } else {
            door_->send(keys);
        }
    }
    // Keys at the sysop's keyboard; many send the caller nothing.
    void sysop_types(const std::string& keys) { (viewer_ ? *viewer_ : *door_).send(keys); }
    void hang_up() {
        if (line_caller_) line_caller_->hang_up();
    }
    // Time passes for the door: its clocks move on at once.
    void let_time_pass(std::chrono::milliseconds time) { clock_.advance(time); }

    void pump(int ms) {
        door_->pump(line_caller_ || client_ || viewer_ ? ms / 2 : ms);
        if (line_caller_) line_caller_->pump(ms / 2);
        if (client_) client_->pump(ms / 2);
        if (viewer_) viewer_->pump(ms / 2);
    }
    bool pump_until(const std::function<bool()>& done, int timeout_ms = wait_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            pump(20);
        }
        return true;
    }

    // With the caller on the door's own terminal, the sysop attaches the
    // viewer to the node once the door has opened its socket.
    void attach_viewer() {
        if (line_ != Line::stdio || viewer_) return;
        std::string node;
        ASSERT_TRUE(pump_until([&] {
            for (const auto& entry : fs::directory_iterator(folder_.path())) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("node") && name.ends_with(".view"))
                    node = name.substr(4, name.size() - 9);
            }
            return !node.empty();
        })) << "the node's viewer socket did not come";
        testpc::RunOptions options;
        options.folder = folder_.path();
        viewer_ =
            std::make_unique<testpc::PtyRun>(stakeview, std::vector<std::string>{node}, options);
    }

    // A key wait: the caller's cursor at the end of the prompt, the text
    // shown, something new received since the last key, and the sysop's
    // rows 1 to 24 the caller's, cell by cell and colour by colour.
    void wait_for(const std::string& prompt, const std::string& text = "",
                  const std::function<bool()>& also = {}) {
        const bool shown = pump_until([&] {
            return caller_bytes() > typed_at_ && at_prompt(caller(), prompt, text) &&
                   (!also || also()) && cells_of(sysop()) == cells_of(caller());
        });
        ASSERT_TRUE(shown) << "waiting for: " << prompt << " / " << text << "\n--- caller:\n"
                           << cells_of(caller()) << "--- sysop:\n"
                           << cells_of(sysop());
    }

    // The door's end: the wait status, -1 when it did not end in time.
    int wait_end(int timeout_ms = wait_ms) {
        if (!pump_until([&] { return !door_->running(); }, timeout_ms)) return -1;
        pump(100);
        return door_->wait_end(0);
    }

  private:
    const testpc::Folder& folder_;
    Line line_;
    testpc::MovedClock clock_;
    int line_tty_ = -1;
    int door_end_ = -1;
    std::unique_ptr<testpc::CallerLine> line_caller_;
    std::unique_ptr<testpc::Listener> listener_;
    std::unique_ptr<testpc::PtyRun> client_;
    std::unique_ptr<testpc::PtyRun> door_;
    std::unique_ptr<testpc::PtyRun> viewer_;
    std::size_t typed_at_ = 0;
};

// ---------------------------------------------------------------------------
// The cards

int row_of_position(int position) {
    return position <= 4 ? 1 : position <= 7 ? 2 : 3;
}

// ---------------------------------------------------------------------------
// What the files must hold

// A money as the screen and the rankings show it: rounded to whole units,
// halves up, with a comma between thousands.
std::string money_text(double money) {
    std::string digits = std::to_string(static_cast<long long>(std::floor(money + 0.5)));
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

struct Player {
    std::string name;
    std::int16_t plays;
    double money;
    std::int32_t day;
    std::string record() const {
        return testpc::player_record(name, plays, testpc::real6(money), day);
    }
};

std::string records(const std::vector<Player>& players) {
    std::string all;
    for (const Player& p : players) all += p.record();
    return all;
}

// The bulletin: the header, then the players with money, the most first
// and, among equal moneys, the later record first.
std::string scores(const std::vector<Player>& players) {
    std::string title = " Flipstakes v3.00 - this month's standings in the card game Flipstakes";
    title.resize(76, ' ');
    std::string all = "\x1b[40m\x1b[2J" + testpc::header_around(title) + "\r\n";
    std::vector<const Player*> ranked;
    for (const Player& p : players) ranked.push_back(&p);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Player* a, const Player* b) { return a->money < b->money; });
    int place = 0;
    for (auto it = ranked.rbegin(); it != ranked.rend(); ++it) {
        if ((*it)->money == 0) continue;
        all += testpc::list_line(++place, (*it)->name, money_text((*it)->money)) + "\r\n";
    }
    return all;
}

// ---------------------------------------------------------------------------
// The caller's games

// How the call ends.
enum class End {
    game,       // through the rankings: record, bulletin
    refused,    // no plays left today
    hung_up,    // the caller drops the line
    timed_out,  // the caller's time runs out, or the sysop takes it away
};

// A game being played: the call, the cards known so far, the caller's
// money as the rules move it.
class Play {
  public:
    // The player file as the call finds it, the plays Anna Carter must
    // have left once logged in, and whether she asks for the instructions
    // if she is new.
    Play(Call& call, const std::vector<Player>& before, int plays_after, bool instructions)
        : call_(call), before_(before), plays_after_(plays_after), instructions_(instructions) {}

    Call& call() { return call_; }
    double money() const { return money_; }
    int position() const { return position_; }
    const std::vector<Deal>& candidates() const { return candidates_; }
    const Moment& login() const { return login_; }

    void welcome() {
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(any_key));
        ASSERT_NO_FATAL_FAILURE(call_.attach_viewer());
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(any_key));
        // The corner of the welcome art's frame as code page 437 shows it.
        EXPECT_EQ(call_.caller().row(1).substr(0, 3), "\u2554");
        // The login, and with it the day of the record, follows this key.
        login_ = Moment::now();
        call_.type("x");
    }
    // Asked of a new player: the instructions shown page by page, or not.
    void instructions(bool wanted) {
        ASSERT_NO_FATAL_FAILURE(
            call_.wait_for("Would you like instructions (Y/N):", "Welcome New Player!"));
        // Keys other than Y and N do nothing.
        call_.type("q");
        call_.type(wanted ? "y" : "n");
        if (!wanted) return;
        const testpc::Terminal& c = call_.caller();
        const std::string more = "More: [C]ontinue, [S]top, [N]on-stop?";
        for (int page = 1;; ++page) {
            ASSERT_LE(page, 10) << "the instructions did not end";
            ASSERT_NO_FATAL_FAILURE(call_.wait_for(
                "", "", [&] { return at_prompt(c, more) || at_prompt(c, any_key); }));
            if (at_prompt(c, any_key)) break;
            call_.type("C");
        }
        // The shipped instructions' last line, on their last page.
        EXPECT_TRUE(c.shows("  Good luck, and may the next card be kind to you!")) << rows_of(c);
        call_.type("x");
    }
    // The statistics, then the deal: the board and the first card.
    void stats(double money, int plays) {
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(any_key, "Players Current Stats"));
        const testpc::Terminal& c = call_.caller();
        EXPECT_EQ(c.row(3), "Name         : Anna Carter");
        EXPECT_EQ(c.row(4), "Money       $: " + money_text(money));
        const std::tm t = login_.utc();
        char date[32];
        std::snprintf(date, sizeof date, "%02d/%02d/%02d", t.tm_mon + 1, t.tm_mday,
                      t.tm_year % 100);
        EXPECT_EQ(c.row(5), std::string("Last Time In : ") + date);
        EXPECT_EQ(c.row(6), "Plays Left   : " + std::to_string(plays));
        money_ = money;
        const Moment before = Moment::now();
        call_.type("x");
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(bet_prompt, "Flipstakes v3.00 (Beta)"));
        const Moment after = Moment::now();
        // A second either side, for a loaded machine's clock reading.
        Moment from = before, to = after;
        from.seconds -= 1;
        to.seconds += 1;
        candidates_ = deals_between(from, to);
        shown_[1] = card_at(c, position_slots[1]);
        ASSERT_NE(shown_[1], 0) << rows_of(c);
        narrow([&](const Deal& d) { return d.cards[1] == shown_[1]; });
    }

    // "C": the row's spare is turned and takes the place of the card.
    void change_card() {
        ASSERT_NO_FATAL_FAILURE(at_bet());
        const int row = row_of_position(position_);
        call_.type("C\r");
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(
            prompt(), "", [&] { return card_at(call_.caller(), spare_slots[row]) != 0; }));
        const int spare = card_at(call_.caller(), spare_slots[row]);
        EXPECT_EQ(card_at(call_.caller(), position_slots[position_]), spare);
        narrow([&](const Deal& d) { return d.spares[row] == spare; });
        shown_[position_] = spare;
    }

    // A bet typed at the prompt, then a guess; the stake is what the bet
    // text takes by the rules ("A" all, "H" half, else the number).
    void bet(const std::string& text, char key) {
        ASSERT_NO_FATAL_FAILURE(at_bet());
        double stake = 0;
        if (text == "A") {
            stake = money_;
        } else if (text == "H") {
            if (money_ == 1) money_ = 2;
            stake = money_ / 2;
        } else {
            stake = std::stod(text);
        }
        call_.type(text + "\r");
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(guess_prompt));
        call_.type("x");  // not a guess: nothing happens
        call_.type(std::string(1, key));
        const int current = shown_[position_];
        const int next_position = position_ + 1;
        // The outcome shows as the next card is turned: at the next bet,
        // the bankruptcy's or the conquest's key wait.
        ASSERT_TRUE(call_.pump_until([&] {
            return card_at(call_.caller(), position_slots[next_position]) != 0;
        })) << rows_of(call_.caller());
        const int next = card_at(call_.caller(), position_slots[next_position]);
        narrow([&](const Deal& d) { return d.cards[next_position] == next; });
        shown_[next_position] = next;
        if (next == current) {
            money_ -= stake / 2;
        } else if ((next > current) == (key == 'H')) {
            money_ += stake;
        } else {
            money_ -= stake;
        }
        position_ = next_position;
    }

    // The card after the one to bet on, once every deal left agrees on it.
    std::optional<int> next_card() const {
        if (candidates_.empty()) return {};
        const int next = candidates_.front().cards[position_ + 1];
        for (const Deal& d : candidates_)
            if (d.cards[position_ + 1] != next) return {};
        return next;
    }

    void quit() {
        ASSERT_NO_FATAL_FAILURE(at_bet());
        call_.type("Q\r");
    }

    // The rankings, then the goodbye.
    void rankings(const std::vector<Player>& players) {
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(any_key, "Total Winnings"));
        // The list as the bulletin has it, from row 7.
        int row = 7;
        for (const std::string& line : lines_of_scores(players)) {
            EXPECT_EQ(call_.caller().row(row), line) << rows_of(call_.caller());
            ++row;
        }
        call_.type("x");
        ASSERT_TRUE(call_.pump_until([&] {
            return call_.caller().row(1) == "Returning To BBS;  Please Wait!" &&
                   cells_of(call_.sysop()) == cells_of(call_.caller());
        })) << rows_of(call_.caller());
    }

    const std::vector<Player>& before() const { return before_; }
    int plays_after() const { return plays_after_; }
    bool reads_instructions() const { return instructions_; }

  private:
    static std::vector<std::string> lines_of_scores(const std::vector<Player>& players) {
        std::vector<std::string> lines;
        const std::string all = scores(players);
        std::size_t at = all.find("\x1b[0m\r\n") + 6;
        while (at < all.size()) {
            const std::size_t end = all.find("\r\n", at);
            lines.push_back(all.substr(at, end - at));
            at = end + 2;
        }
        return lines;
    }

    const std::string& prompt() const { return position_ == 8 ? last_bet_prompt : bet_prompt; }

    void at_bet() {
        ASSERT_NO_FATAL_FAILURE(call_.wait_for(prompt()));
        EXPECT_EQ(call_.caller().row(1).substr(0, 12 + money_text(money_).size()),
                  "  You have $" + money_text(money_));
    }

    void narrow(const std::function<bool(const Deal&)>& fits) {
        std::vector<Deal> left;
        for (const Deal& d : candidates_)
            if (fits(d)) left.push_back(d);
        candidates_ = left;
        EXPECT_FALSE(candidates_.empty()) << "no deal of the DOS times around the deal matches "
                                             "the cards shown";
    }

    Call& call_;
    const std::vector<Player>& before_;
    int plays_after_;
    bool instructions_;
    Moment login_;
    double money_ = 0;
    int position_ = 1;
    int shown_[10] = {};
    std::vector<Deal> candidates_;
};

// A row of the table: the call, how the caller plays, and what must be in
// the files afterwards.
struct Scenario {
    std::string name;
    Bbs bbs;
    Line line;
    bool internal;               // the door's own serial routines rather than a FOSSIL
    int minutes;                 // the caller's time left, as the drop file gives it
    std::vector<Player> before;  // FLIPSTK.DAT before the call; Anna Carter first
    std::function<void(Play&)> script;
    End end;
    std::int16_t plays_after;   // Anna Carter's plays left once logged in
    int escapes_echoed = 0;     // Escapes typed in a chat, which the door echoes
    int calls_earlier = 0;      // calls of the same day before it, each quitting at once
    bool instructions = false;  // a new player asks for the instructions
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

// From the welcome to the first bet: a new player is asked about the
// instructions, a bankrupt one starts again with the start cash.
void log_in(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.welcome());
    double money = 100;
    if (play.before().empty()) {
        ASSERT_NO_FATAL_FAILURE(play.instructions(play.reads_instructions()));
    } else if (play.before().front().money > 0) {
        money = play.before().front().money;
    }
    ASSERT_NO_FATAL_FAILURE(play.stats(money, play.plays_after()));
}

// The games.

void first_call(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.change_card());
    ASSERT_NO_FATAL_FAILURE(play.bet("10", 'H'));
    ASSERT_NO_FATAL_FAILURE(play.quit());
}

void one_bet_and_quit(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.bet("H", 'L'));
    ASSERT_NO_FATAL_FAILURE(play.quit());
}

void quit_at_once(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.quit());
}

// Small bets until the cards tell the next one, then all of it on the
// wrong guess.
void bankruptcy(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.change_card());
    while (play.position() < 8) {
        const std::optional<int> next = play.next_card();
        const int current = card_at(play.call().caller(), position_slots[play.position()]);
        if (next && *next != current) {
            ASSERT_NO_FATAL_FAILURE(play.bet("A", *next > current ? 'L' : 'H'));
            ASSERT_NO_FATAL_FAILURE(play.call().wait_for(any_key, "You've gone bankrupt!!!"));
            EXPECT_EQ(play.call().caller().row(23), "Better luck next time!!  " + any_key);
            // The losing card is turned.
            EXPECT_EQ(card_at(play.call().caller(), position_slots[play.position()]), *next);
            play.call().type("x");
            return;
        }
        ASSERT_NO_FATAL_FAILURE(play.bet("1", 'H'));
    }
    FAIL() << "the cards never told the next one";
}

// Every guess right where the cards tell it; half at the last bet, as the
// rules ask there; the whole board turned at the end.
void conquest(Play& play) {
    while (play.position() < 8) {
        const int current = card_at(play.call().caller(), position_slots[play.position()]);
        const std::optional<int> next = play.next_card();
        ASSERT_NO_FATAL_FAILURE(play.bet("5", next && *next < current ? 'L' : 'H'));
    }
    const int current = card_at(play.call().caller(), position_slots[8]);
    const std::optional<int> next = play.next_card();
    ASSERT_NO_FATAL_FAILURE(play.bet("H", next && *next < current ? 'L' : 'H'));
    ASSERT_NO_FATAL_FAILURE(play.call().wait_for(any_key, "You have conquered this round"));
    EXPECT_EQ(play.call().caller().row(22),
              "Congratulations!  You have conquered this round of Flipstakes!");
    // One deal is left, and the board is that deal.
    ASSERT_EQ(play.candidates().size(), 1u);
    const Deal& deal = play.candidates().front();
    for (int p = 2; p <= 9; ++p)
        EXPECT_EQ(card_at(play.call().caller(), position_slots[p]), deal.cards[p]) << p;
    play.call().type("x");
}

// The sysop starts a chat at the bet prompt; both type; Escape ends it
// and the game goes on where it was.
void chat(Play& play) {
    Call& call = play.call();
    const testpc::Terminal& c = call.caller();
    // What the caller's row shows up to the cursor.
    auto typed_so_far = [&](const std::string& text) {
        return [&c, text] {
            const auto [row, column] = c.cursor();
            return c.row(row).substr(0, static_cast<std::size_t>(column - 1)) == text;
        };
    };
    ASSERT_NO_FATAL_FAILURE(call.wait_for(bet_prompt));
    call.sysop_types(
        "\x1b"
        "c");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("", "Chat mode enabled.  ESC exits.", typed_so_far("")));
    call.sysop_types("Hello Anna");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("", "", typed_so_far("Hello Anna")));
    call.sysop_types("\r");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("", "", typed_so_far("")));
    call.type("Hi sysop");
    ASSERT_NO_FATAL_FAILURE(call.wait_for("", "", typed_so_far("Hi sysop")));
    const int row = c.cursor().first;
    // The sysop's words in light blue, the caller's in yellow, on both
    // screens (the cells are the same).
    EXPECT_EQ(c.pc_colours(row - 1, 1).first, 9) << cells_of(c);
    EXPECT_EQ(c.pc_colours(row, 1).first, 14) << cells_of(c);
    call.pump(150);
    call.sysop_types("\x1b");
    // The end of chat the setup program configured, as a line of its own
    // in the configured FOREGROUND (7).
    ASSERT_NO_FATAL_FAILURE(call.wait_for("", "Hi sysopThanks for chatting!", typed_so_far("")));
    EXPECT_EQ(c.pc_colours(row, 9).first, 7) << cells_of(c);
    // The bet's line entry goes on.
    call.type("Q\r");
}

// The caller drops the line at the bet prompt.
void carrier_drop(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.call().wait_for(bet_prompt));
    play.call().hang_up();
}

// The caller sits at the bet prompt while the minute passes.
void time_out(Play& play) {
    ASSERT_NO_FATAL_FAILURE(play.bet("1", 'H'));
    ASSERT_NO_FATAL_FAILURE(play.call().wait_for(bet_prompt));
    play.call().let_time_pass(std::chrono::minutes(1));
}

// The minutes left on the sysop's status row (from column 70, "m:s").
int minutes_shown(const testpc::Terminal& t) {
    const std::string row = t.row(25);
    return row.size() >= 72 ? std::atoi(row.substr(69).c_str()) : -1;
}

// At the bet prompt the sysop takes two minutes away with each Down arrow
// until fewer than two are left.
void down_arrows(Play& play) {
    Call& call = play.call();
    ASSERT_NO_FATAL_FAILURE(call.wait_for(bet_prompt));
    const int first = minutes_shown(call.sysop());
    ASSERT_GT(first, 8) << call.sysop().row(25);
    for (int press = 1; press <= 4; ++press) {
        call.sysop_types("\x1b[B");
        ASSERT_TRUE(call.pump_until([&] {
            return minutes_shown(call.sysop()) <= first - 2 * press;
        })) << call.sysop().row(25);
        EXPECT_GE(minutes_shown(call.sysop()), first - 2 * press - 1) << call.sysop().row(25);
    }
    // Nothing of it went to the caller: the screens still agree.
    ASSERT_NO_FATAL_FAILURE(call.wait_for(bet_prompt, "", [] { return true; }));
    call.sysop_types("\x1b[B");
}

// ---------------------------------------------------------------------------
// The calls

const Player anna_returning{"Anna Carter", 2, 100, 142842};
const Player mary{"Mary Jones", 1, 300, 142842};

std::vector<Scenario> scenarios() {
    const std::int32_t today = Moment::now().day();
    const Player anna_bankrupt{"Anna Carter", 0, 0, 142842};
    const Player anna_played_once{"Anna Carter", 2, 150.5, today};
    // clang-format off
    return {
        // name, BBS type, line, the door's own UART, the caller's minutes,
        //   FLIPSTK.DAT before, the game, its ending, plays left, Escapes echoed,
        //   calls earlier the same day, instructions asked for
        {"FirstCallQuickOnAPty", Bbs::quick, Line::pty_path, false, 45,
            {}, first_call, End::game, 2, 0, 0, true},
        {"ReturningCallDoor32OnATelnetClient", Bbs::door32, Line::telnet, false, 45,
            {anna_returning}, one_bet_and_quit, End::game, 2},
        {"BankruptLastTimeWwivOnASocket", Bbs::wwiv, Line::socket, false, 45,
            {anna_bankrupt, mary}, one_bet_and_quit, End::game, 2},
        {"FourthCallOfTheDayPhoenixOnAPty", Bbs::phoenix, Line::pty_path, true, 45,
            {}, nullptr, End::refused, 0, 0, 3},
        {"BankruptcyWildcatOnASocket", Bbs::wildcat, Line::socket, true, 45,
            {anna_returning, mary}, bankruptcy, End::game, 2},
        {"ConqueredRoundPcb14OnAPty", Bbs::pcb14, Line::pty_path, false, 45,
            {anna_returning}, conquest, End::game, 2},
        {"QuitGapOnStdio", Bbs::gap, Line::stdio, false, 45,
            {anna_played_once}, quit_at_once, End::game, 1},
        {"ChatSpitfireOnAPty", Bbs::spitfire, Line::pty_path, false, 45,
            {anna_returning}, chat, End::game, 2, 1},
        {"CarrierDropGtOnASocket", Bbs::gt, Line::socket, false, 45,
            {anna_returning}, carrier_drop, End::hung_up, 2},
        {"TimeOutRbbsOnASocket", Bbs::rbbs, Line::socket, true, 2,
            {anna_returning}, time_out, End::timed_out, 2},
        {"SysopsDownArrowsPcb12OnAPty", Bbs::pcb12, Line::pty_path, false, 11,
            {anna_returning}, down_arrows, End::timed_out, 2},
    };
    // clang-format on
}

class WholeCall : public ::testing::TestWithParam<Scenario> {};

INSTANTIATE_TEST_SUITE_P(Calls, WholeCall, ::testing::ValuesIn(scenarios()),
                         [](const auto& info) { return info.param.name; });

// One game of a call, and how it ends.
struct Turn {
    std::function<void(Play&)> script;
    End end;
    std::int16_t plays_after;
    int escapes_echoed;
    bool instructions;
};

// One call in the node's folder: the players and the bulletin as the call
// finds them, and as it must leave them.
void one_call(const testpc::Folder& folder, Line line, const Turn& turn,
              std::vector<Player>& players, std::optional<std::string>& bulletin) {
    const Moment start = Moment::now();
    Call call(folder, line);
    Play play(call, players, turn.plays_after, turn.instructions);
    if (turn.end == End::refused) {
        ASSERT_NO_FATAL_FAILURE(play.welcome());
        ASSERT_NO_FATAL_FAILURE(
            call.wait_for(any_key, "Sorry, you have used all of your plays today."));
        EXPECT_EQ(call.caller().row(3), "Please try again tommorow and you will have another");
        EXPECT_EQ(call.caller().row(4), "chance to play Flipstakes!");
        call.type("x");
    } else {
        ASSERT_NO_FATAL_FAILURE(log_in(play));
        ASSERT_NO_FATAL_FAILURE(turn.script(play));
    }
    const Moment hung_up = Moment::now();

    // Anna Carter's record as the call leaves it, and the others as they were.
    std::vector<Player> after = players;
    if (after.empty()) after.push_back({"Anna Carter", turn.plays_after, 100, play.login().day()});
    if (turn.end == End::game) {
        after.front().plays = turn.plays_after;
        after.front().money = play.money() > 0 ? play.money() : 0;
        after.front().day = play.login().day();
        ASSERT_NO_FATAL_FAILURE(play.rankings(after));
    }

    const int status = call.wait_end(turn.end == End::timed_out ? 90000 : wait_ms);
    ASSERT_NE(status, -1) << "the door did not end\n" << rows_of(call.sysop());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The terminal the door was started on is given back as it was found.
    EXPECT_EQ(testpc::stty_g(call.door().modes_now()), testpc::stty_g(call.door().modes_before()));
    EXPECT_FALSE(call.door().alternate_screen());
    EXPECT_TRUE(call.door().cursor_visible());

    if (const std::optional<std::string> bytes = call.received())
        testpc::expect_only_door_bytes(*bytes, turn.escapes_echoed);
    EXPECT_EQ(folder.read("FLIPSTK.DAT"), records(after));
    EXPECT_EQ(folder.read("MONTH.DAT"), std::to_string(start.month()) + "\r\n");
    // The bulletin is written at a game's end, and left alone otherwise.
    if (turn.end == End::game) bulletin = scores(after);
    if (bulletin) {
        EXPECT_EQ(folder.read("SCORES.ANS"), *bulletin);
    } else {
        EXPECT_FALSE(fs::exists(folder.path() + "/SCORES.ANS"));
    }
    if (turn.end == End::hung_up) {
        // Written between the hang-up and the end.
        const std::string log = folder.read("HANG.TXT");
        std::set<std::string> lines;
        for (std::time_t t = hung_up.seconds; t <= Moment::now().seconds; ++t)
            lines.insert(testpc::hang_up_line("Anna Carter", t));
        EXPECT_EQ(lines.count(log), 1u) << log;
        EXPECT_TRUE(call.sysop().shows("Carrier Lost!  There goes Alt-H <grin>!"))
            << rows_of(call.sysop());
    } else {
        EXPECT_FALSE(fs::exists(folder.path() + "/HANG.TXT"));
    }
    if (turn.end == End::timed_out) {
        EXPECT_TRUE(call.caller().shows("(*** Time limit exceeded ***)")) << rows_of(call.caller());
        // On the sysop's screen it starts on the status row, after the time,
        // and runs on over the row's end.
        std::string screen;
        for (int r = 1; r <= 25; ++r) screen += call.door().row(r);
        EXPECT_NE(screen.find("(*** Time limit exceeded ***)"), std::string::npos) << screen;
    }
    players = after;
}

TEST_P(WholeCall, PlaysAsTheRulesSayWithTheSameScreenOnBothSides) {
    const Scenario& s = GetParam();
    if (s.line == Line::telnet && !testpc::telnet_client())
        GTEST_SKIP() << "no telnet client on this machine (Debian package telnet)";
    const BbsType& type = type_of(s.bbs);

    testpc::Folder folder("flipstk-call");
    ASSERT_NO_FATAL_FAILURE(set_up_node(folder, type, s.internal));
    // DOOR32.SYS is not among the setup program's packages: the sysop sets
    // the type by hand.
    if (s.bbs == Bbs::door32) {
        ASSERT_NO_FATAL_FAILURE(replace_line(folder, "BBSTYPE GAP", "BBSTYPE DOOR32"));
    }
    for (const char* shipped : {"WELCOME.ANS", "FLIPSTK.DOC"})
        fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / shipped,
                      fs::path(folder.path()) / shipped);
    folder.put(type.drop_name, drop_file(s.bbs, s.minutes));
    if (!s.before.empty()) folder.put("FLIPSTK.DAT", records(s.before));

    std::vector<Player> players = s.before;
    std::optional<std::string> bulletin;
    for (int earlier = 1; earlier <= s.calls_earlier; ++earlier) {
        SCOPED_TRACE("the call before, " + std::to_string(earlier));
        const Turn quit{quit_at_once, End::game,
                        static_cast<std::int16_t>(players.empty() ? 2 : players.front().plays - 1),
                        0, false};
        ASSERT_NO_FATAL_FAILURE(one_call(folder, s.line, quit, players, bulletin));
    }
    const Turn turn{s.script, s.end, s.plays_after, s.escapes_echoed, s.instructions};
    ASSERT_NO_FATAL_FAILURE(one_call(folder, s.line, turn, players, bulletin));
}

}  // namespace
