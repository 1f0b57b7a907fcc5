// A whole league of three BBSes, a hub and two members, each a node folder
// of its own with its own mailer: binkd on a port of 127.0.0.1, the links
// protected by session passwords. The members send their standings, binkd
// carries them to the hub, the hub tosses them and sends the league's
// table back, the members toss it: every board's LEAGUE.ANS then shows the
// players of all three as a caller's terminal shows it. A forged packet
// and a replayed old one, carried the same way, change nothing, and two
// tosses at once take each packet once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/folder.h"
#include "tests/support/player_file.h"
#include "tests/support/terminal.h"

namespace {

namespace fs = std::filesystem;

const std::string stakeleague = std::string(FLIPSTK_BINARY_DIR) + "/stakeleague";

using testpc::file_bytes;
using testpc::put_bytes;

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the next step, such as a mailer session, reads it.
void append(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

std::string binkd_program() {
    // The first path that may be executed wins. An empty result makes SetUp skip the test instead
    // of failing it.
    for (const char* path : {"/usr/sbin/binkd", "/usr/bin/binkd", "/usr/local/sbin/binkd"})
        if (access(path, X_OK) == 0) return path;
    return "";
}

// A port of 127.0.0.1 that nobody listens on now.
int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port is still zero from the braces above, so the kernel picks an unused one here, and
    // getsockname reads back which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Tries a real connection and drops it at once. start_server uses it to learn that binkd accepts
// callers, which a live process alone would not prove.
bool listens(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool done = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return done;
}

// The exit code of a shell command.
int run(const std::string& command) {
    const int status = std::system(command.c_str());
    // The status packs more than the exit code: on Linux a command that exits with 1 gives 256,
    // and WEXITSTATUS turns that back into 1. A shell ended by a signal gives -1, which no check
    // for 0 accepts.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the bytes of a FLIPSTK.DAT: one record per name and sum, joined with nothing between
// them, in the order of the list. Name and money alone vary; the other fields are the same for
// each player.
std::string players(std::initializer_list<std::pair<const char*, double>> list) {
    std::string file;
    for (const auto& [name, money] : list)
        file +=
            testpc::player_record(name, 2, testpc::real6(money), testpc::day_number(2026, 1, 1));
    return file;
}

// One node of the league. The fixture keeps the hub at index 0 and the members after it; port and
// server are filled in by SetUp, and a server of -1 means there is no process to stop.
struct Board {
    std::string name;
    std::string address;
    std::string password;  // of its link with the hub
    fs::path folder;
    int port = 0;
    pid_t server = -1;
    // binkd.cfg and LEAGUE.CFG both name this folder, so what the mailer receives is where a toss
    // looks for it. The outbound is shared in the same way.
    fs::path inbound() const { return folder / "inbound"; }
    fs::path outbound() const { return folder / "outbound"; }
};

// Gives each test three configured boards with their mailers running. Tests move packets with
// league, which runs stakeleague, and poll, which runs a mailer session; nothing crosses between
// boards until poll is called.
class LeagueOverBinkd : public ::testing::Test {
  protected:
    void SetUp() override {
        binkd = binkd_program();
        if (binkd.empty())
            GTEST_SKIP() << "binkd is not installed (tools/install-deps.sh test installs it)";
        boards = {{"The Hub", "2:5020/1", "", fs::path(folder.path()) / "hub"},
                  {"Board One", "2:5020/2", "pw-one", fs::path(folder.path()) / "one"},
                  {"Board Two", "2:5020/3", "pw-two", fs::path(folder.path()) / "two"}};
        // All ports are chosen before any configuration is written, because the hub's binkd.cfg
        // names the members' ports and theirs name the hub's.
        for (Board& b : boards) {
            for (const char* sub : {"inbound", "outbound", "insecure", "temp"})
                fs::create_directories(b.folder / sub);
            b.port = free_port();
        }
        for (Board& b : boards) configure(b);
        // The sums are interleaved across the boards, so the right order (2000, 900, 500, 300, 40,
        // 7) can't come from listing one board after another.
        put_bytes(boards[0].folder / "FLIPSTK.DAT", players({{"hub ann", 500}, {"hub bob", 40}}));
        put_bytes(boards[1].folder / "FLIPSTK.DAT", players({{"one carl", 900}, {"one dee", 7}}));
        put_bytes(boards[2].folder / "FLIPSTK.DAT", players({{"two eve", 2000}, {"two fay", 300}}));
        for (Board& b : boards) {
            if (!start_server(b)) {
                // A skip here leaves SetUp at once, but TearDown still runs and stops the servers
                // already started.
                GTEST_SKIP() << "binkd could not be started on 127.0.0.1:" << b.port << ": "
                             << file_bytes(b.folder / "binkd.log");
            }
        }
    }

    void TearDown() override {
        for (Board& b : boards) {
            // A pid of -1 must not reach kill, which would take it as every process the user may
            // signal.
            if (b.server <= 0) continue;
            kill(b.server, SIGTERM);
            // Waiting reaps the child, so the mailer has ended before the fixture's folder is
            // destroyed.
            waitpid(b.server, nullptr, 0);
        }
    }

    // binkd.cfg: every board's mailer knows the hub, the hub knows every
    // member, each link with its password; LEAGUE.CFG beside the players.
    void configure(const Board& b) {
        const std::string f = b.folder.string();
        std::string cfg =
            "domain fidonet " + f + "/outbound 2\naddress " + b.address + "@fidonet\nsysname \"" +
            b.name + "\"\nsysop \"Sysop\"\nlocation \"Here\"\n" +
            "nodeinfo 115200,TCP,BINKP\niport " + std::to_string(b.port) + "\ninbound " + f +
            "/inbound\ninbound-nonsecure " + f + "/insecure\ntemp-inbound " + f + "/temp\nlog " +
            f + "/binkd.log\nloglevel 4\npid-file " + f + "/binkd.pid\n";
        std::string league = "; " + b.name + "\nLEAGUE Test League\nADDRESS " + b.address +
                             "\nBBSNAME " + b.name + "\nINBOUND " + f + "/inbound\nOUTBOUND " + f +
                             "/outbound\n";
        const Board& hub = boards[0];
        // The hub is told by its place in memory, not by its contents, so b must be an element of
        // boards and not a copy.
        if (&b == &hub) {
            league += "MEMBER " + hub.address + " key-of-the-hub " + hub.name + "\n";
            for (std::size_t i = 1; i < boards.size(); ++i) {
                const Board& m = boards[i];
                cfg += "node " + m.address + "@fidonet 127.0.0.1:" + std::to_string(m.port) + " " +
                       m.password + "\n";
                // The key is derived from the link's password, and the member's HUB line below
                // derives it the same way: pw-one gives key-of-pw-one on both sides. If the two
                // differed, the hub would refuse the member's packets.
                league += "MEMBER " + m.address + " key-of-" + m.password + " " + m.name + "\n";
            }
        } else {
            cfg += "node " + hub.address + "@fidonet 127.0.0.1:" + std::to_string(hub.port) + " " +
                   b.password + "\n";
            league += "HUB " + hub.address + " key-of-" + b.password + "\n";
        }
        put_bytes(b.folder / "binkd.cfg", cfg);
        put_bytes(b.folder / "LEAGUE.CFG", league);
    }

    bool start_server(Board& b) {
        b.server = fork();
        if (b.server == 0) {
            const std::string cfg = (b.folder / "binkd.cfg").string();
            freopen("/dev/null", "w", stdout);
            execl(binkd.c_str(), "binkd", "-s", cfg.c_str(), static_cast<char*>(nullptr));
            // If execl fails, the child must leave without running the test program's exit
            // handlers or flushing its copied output buffers.
            _exit(127);
        }
        // Waits up to about five seconds, 100 tries of 50 ms, and gives up early if the child has
        // exited.
        for (int i = 0; i < 100; ++i) {
            if (listens(b.port)) return true;
            if (waitpid(b.server, nullptr, WNOHANG) == b.server) {
                // The child has been reaped by now and its pid may be reused, so TearDown must not
                // signal it.
                b.server = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The server's pid is kept on a timeout, so TearDown still stops a mailer that runs but
        // never listened.
        return false;
    }

    // A session of the board's mailer with another: what each has queued
    // for the other goes across.
    void poll(const Board& from, const Board& to) {
        // A session that hangs is cut off after 60 seconds with a nonzero code, which fails the
        // assertion. That ends only this helper; the calling test runs on.
        ASSERT_EQ(run("timeout 60 " + binkd + " -p -P " + to.address + " " +
                      (from.folder / "binkd.cfg").string() + " >/dev/null 2>&1"),
                  0);
    }

    int league(const Board& b, const std::string& command, const std::string& out = "/dev/null") {
        // The command starts in the board's own folder, where LEAGUE.CFG and FLIPSTK.DAT lie.
        return run("cd " + b.folder.string() + " && " + stakeleague + " " + command + " >" + out +
                   " 2>&1");
    }

    // The packets queued in a board's outbound.
    std::vector<fs::path> queued(const Board& b) {
        std::vector<fs::path> packets;
        for (const auto& entry : fs::recursive_directory_iterator(b.outbound()))
            if (entry.path().extension() == ".fsl") packets.push_back(entry.path());
        return packets;
    }

    std::vector<std::string> inbound_packets(const Board& b) {
        std::vector<std::string> names;
        for (const std::string& name : testpc::names_in(b.inbound().string()))
            if (name.ends_with(".fsl")) names.push_back(name);
        return names;
    }

    // Kept as ones_packet: the packet board one sent, as it was queued.
    void play_a_round(std::string* ones_packet = nullptr) {
        Board &hub = boards[0], &one = boards[1], &two = boards[2];
        ASSERT_EQ(league(one, "send"), 0);
        ASSERT_EQ(league(two, "send"), 0);
        ASSERT_EQ(queued(one).size(), 1u);
        // The copy must be taken before the poll, since a packet leaves the outbound once it is
        // carried.
        if (ones_packet) *ones_packet = file_bytes(queued(one)[0]);
        poll(one, hub);
        poll(two, hub);
        ASSERT_EQ(inbound_packets(hub).size(), 2u);
        ASSERT_EQ(league(hub, "send"), 0);
        // The hub has to toss before it polls the members, or their tables would lack the other
        // member's players.
        ASSERT_EQ(league(hub, "toss"), 0);
        poll(hub, one);
        poll(hub, two);
        ASSERT_EQ(league(one, "toss"), 0);
        ASSERT_EQ(league(two, "toss"), 0);
    }

    testpc::Folder folder{"flipstk-league"};
    std::string binkd;
    std::vector<Board> boards;
};

TEST_F(LeagueOverBinkd, EveryBoardShowsThePlayersOfAllThree) {
    play_a_round();
    // Ranked by money over all boards; a name stored as "two eve" is shown as "Two Eve", and 2000
    // as $2,000.
    const std::string expected[] = {
        "  1         Two Eve                          Board Two         $2,000",
        "  2         One Carl                         Board One         $900",
        "  3         Hub Ann                          The Hub           $500",
        "  4         Two Fay                          Board Two         $300",
        "  5         Hub Bob                          The Hub           $40",
        "  6         One Dee                          Board One         $7",
    };
    for (const Board& b : boards) {
        testpc::Terminal caller(25, 80, testpc::Terminal::Encoding::cp437);
        caller.feed(file_bytes(b.folder / "LEAGUE.ANS"));
        EXPECT_NE(caller.row(2).find("standings of the league Test League"), std::string::npos)
            << b.name << ": " << caller.row(2);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(caller.row(7 + i), expected[i]) << b.name;
        for (const Board& other : boards) {
            EXPECT_TRUE(caller.shows("  " + other.name)) << b.name << " lacks " << other.name;
        }
        EXPECT_TRUE(inbound_packets(b).empty()) << b.name;
        EXPECT_TRUE(queued(b).empty()) << b.name;
    }
}

// A forged packet (another key) and a replay of one taken already, both
// carried by binkd from a member, are put aside at the hub and change
// neither its bulletin nor what it sends.
TEST_F(LeagueOverBinkd, AForgedAndAReplayedPacketChangeNothing) {
    Board &hub = boards[0], &one = boards[1];
    std::string first;
    play_a_round(&first);
    const std::string bulletin = file_bytes(hub.folder / "LEAGUE.ANS");

    // Were the forged packet taken, One Carl would lead with a million and the bulletin would
    // change.
    put_bytes(one.folder / "FLIPSTK.DAT", players({{"one carl", 1e6}}));
    ASSERT_EQ(league(one, "send"), 0);
    ASSERT_EQ(queued(one).size(), 1u);
    const fs::path forged = queued(one)[0];
    // The search runs from the end, so the cut falls at the closing HMAC line and the body stays
    // exactly as sent. Only the code put in its place, 64 hex digits, is false.
    const std::string body = file_bytes(forged).substr(0, file_bytes(forged).rfind("HMAC "));
    put_bytes(forged, body + "HMAC " + std::string(64, 'f') + "\r\n");
    const fs::path replay = forged.parent_path() / "replayed.fsl";
    put_bytes(replay, first);
    fs::path flow;
    for (const auto& entry : fs::directory_iterator(one.outbound()))
        if (entry.path().extension() == ".flo") flow = entry.path();
    // The forged packet is already listed in the flow file by send; the replay has to be added by
    // hand. The leading ^ tells the mailer to delete the file once it is sent.
    append(flow, "^" + replay.string() + "\r\n");
    poll(one, hub);
    ASSERT_EQ(inbound_packets(hub).size(), 2u);

    ASSERT_EQ(league(hub, "toss"), 0);
    EXPECT_EQ(file_bytes(hub.folder / "LEAGUE.ANS"), bulletin);
    EXPECT_TRUE(queued(hub).empty());
    EXPECT_TRUE(inbound_packets(hub).empty());
    EXPECT_EQ(testpc::names_in((hub.inbound() / "bad").string()).size(), 2u);
    const std::string log = file_bytes(hub.folder / "LEAGUE.LOG");
    EXPECT_NE(log.find(": a wrong key"), std::string::npos) << log;
    // The replay carries a valid code, so it is its sequence number, already taken in the first
    // round, that gets it refused.
    EXPECT_NE(log.find("refused replayed.fsl: old: sequence"), std::string::npos) << log;
    ASSERT_EQ(league(hub, "status", (hub.folder / "status.txt").string()), 0);
    const std::string status = file_bytes(hub.folder / "status.txt");
    EXPECT_NE(status.find("2:5020/2  Board One: last came"), std::string::npos) << status;
    EXPECT_NE(status.find(", 2 refused"), std::string::npos) << status;
}

// Many packets of one member at the hub, and two tosses at once: each packet
// is taken once, in the order sent, and none is refused.
TEST_F(LeagueOverBinkd, TwoTossesAtOnceTakeEachPacketOnce) {
    Board &hub = boards[0], &two = boards[2];
    // No poll comes between the sends, so all 20 packets wait in the outbound and cross in one
    // session.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(league(two, "send"), 0);
    poll(two, hub);
    std::vector<std::string> packets = inbound_packets(hub);
    ASSERT_EQ(packets.size(), 20u);
    const std::string newest = file_bytes(hub.inbound() / packets.back());
    // "SEQUENCE " is 9 characters long, so the position lands on the number itself, which runs up
    // to the carriage return. The last name in the list is relied on to be the newest packet.
    const std::size_t at = newest.find("SEQUENCE ") + 9;
    const std::string sequence = newest.substr(at, newest.find('\r', at) - at);

    // Both tosses run in the background, and each is waited for by its job number, so the shell
    // returns 0 only if both succeeded. A bare wait would hide a failure.
    ASSERT_EQ(run("cd " + hub.folder.string() + " && (" + stakeleague + " toss & " + stakeleague +
                  " toss & wait %1 && wait %2) >/dev/null 2>&1"),
              0);
    EXPECT_TRUE(inbound_packets(hub).empty());
    EXPECT_FALSE(fs::exists(hub.inbound() / "bad"));
    EXPECT_FALSE(fs::exists(hub.folder / "LEAGUE.LOG")) << file_bytes(hub.folder / "LEAGUE.LOG");
    // The space after the number keeps a longer one from matching: 12 would otherwise be found in
    // 123.
    EXPECT_NE(file_bytes(hub.folder / "LEAGUE.DAT").find("TAKEN 2:5020/3 " + sequence + " "),
              std::string::npos);
    EXPECT_NE(file_bytes(hub.folder / "LEAGUE.ANS").find("Two Eve"), std::string::npos);
}

}  // namespace
