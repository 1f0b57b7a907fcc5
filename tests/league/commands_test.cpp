// stakeleague's commands in a hub's and a member's node folders, the
// mailer played by the test: it carries each packet named in an outbound's
// flow files to the other board's inbound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "league/league.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder.h"
#include "tests/support/player_file.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;

using testpc::file_bytes;
using testpc::put_bytes;

// Joins one record per player into the bytes of a whole player file. All records share the same
// day, so players differ only in name and money.
std::string players(std::initializer_list<std::pair<const char*, double>> list) {
    std::string file;
    for (const auto& [name, money] : list)
        file +=
            testpc::player_record(name, 3, testpc::real6(money), testpc::day_number(2026, 12, 1));
    return file;
}

// Two boards live side by side under one root, and league::send_standings and league::toss_packets
// run in the folder of whichever board is named. Packets move between them only when a test calls
// carry, so each test decides what arrives and when.
class LeagueCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        pc.clock.set({2026, 12, 25, 5}, {21, 0, 0, 0});
        for (const char* board : {"hub", "one"}) {
            fs::create_directories(root / board / "in");
            fs::create_directories(root / board / "out");
        }
        // The key on the MEMBER line for 2:5020/2 has to equal the key on the HUB line of the
        // member's own file below, or the two boards would refuse each other's packets.
        put_bytes(root / "hub" / "LEAGUE.CFG",
                  "LEAGUE Test League\nADDRESS 2:5020/1\nBBSNAME The Hub\n"
                  "MEMBER 2:5020/1 the-hubs-own-key The Hub\n"
                  "MEMBER 2:5020/2 member-one-key Member One\n"
                  "INBOUND " +
                      (root / "hub" / "in").string() + "\nOUTBOUND " +
                      (root / "hub" / "out").string() + "\n");
        put_bytes(root / "one" / "LEAGUE.CFG",
                  "LEAGUE Test League\nADDRESS 2:5020/2\nBBSNAME Member One\n"
                  "HUB 2:5020/1 member-one-key\nINBOUND " +
                      (root / "one" / "in").string() + "\nOUTBOUND " +
                      (root / "one" / "out").string() + "\n");
        // The names are in mixed case on purpose: the bulletin is expected to show HUB ANN as Hub
        // Ann and hub bob as Hub Bob.
        put_bytes(root / "hub" / "FLIPSTK.DAT", players({{"HUB ANN", 500}, {"hub bob", 50}}));
        put_bytes(root / "one" / "FLIPSTK.DAT", players({{"member carl", 900}, {"Member Dee", 5}}));
        // MONTH.DAT has to agree with the month on the clock, so a test that moves to January
        // changes both.
        put_bytes(root / "hub" / "MONTH.DAT", "12\r\n");
        put_bytes(root / "one" / "MONTH.DAT", "12\r\n");
    }

    // Runs a command in a board's folder and gives its exit code.
    int at(const char* board, int (*command)()) {
        // The commands take no arguments and find their files through the current folder, which
        // belongs to the whole process, so it is set before the call and put back after it.
        fs::current_path(root / board);
        const int code = command();
        fs::current_path(root);
        return code;
    }

    // The mailer: every file a flow file names goes to the other's inbound
    // (kept as `kept` too, to be sent again later), and the flow file goes.
    void carry(const char* from, const char* to) {
        for (const auto& entry : fs::recursive_directory_iterator(root / from / "out")) {
            if (entry.path().extension() != ".flo") continue;
            std::istringstream lines(file_bytes(entry.path()));
            std::string line;
            while (std::getline(lines, line)) {
                // getline strips only the line feed, so a carriage return left at the end would
                // become part of the file name.
                if (!line.empty() && line.back() == '\r') line.pop_back();
                ASSERT_EQ(line.front(), '^') << line;
                const fs::path file = line.substr(1);
                // The test is in the root folder by now, not in the board's, so a relative name
                // would point to the wrong place.
                ASSERT_TRUE(file.is_absolute()) << line;
                // Read before the rename takes the file away. Each packet overwrites the one
                // before, so kept holds the last one carried.
                kept = file_bytes(file);
                fs::rename(file, root / to / "in" / file.filename());
            }
            // Without this the next carry would look for packets that have already been moved.
            fs::remove(entry.path());
        }
    }

    // The order matters: the member's packet must be in the hub's inbound, and the hub's own
    // standings made, before the hub's toss builds the table. Only then is there a table to carry
    // back for the member's toss.
    void play_a_round() {
        ASSERT_EQ(at("one", league::send_standings), 0);
        carry("one", "hub");
        ASSERT_EQ(at("hub", league::send_standings), 0);
        ASSERT_EQ(at("hub", league::toss_packets), 0);
        carry("hub", "one");
        ASSERT_EQ(at("one", league::toss_packets), 0);
    }

    // Members are initialised in the order they are declared, so pc has to stand before root,
    // which asks it for the folder.
    testpc::TestPc pc;
    fs::path root = pc.folder();
    std::string kept;
};

TEST_F(LeagueCommands, EveryBoardShowsThePlayersOfAll) {
    play_a_round();
    const std::string hub = file_bytes(root / "hub" / "LEAGUE.ANS");
    EXPECT_EQ(file_bytes(root / "one" / "LEAGUE.ANS"), hub);
    const std::size_t carl = hub.find("Member Carl");
    const std::size_t ann = hub.find("Hub Ann");
    const std::size_t bob = hub.find("Hub Bob");
    // npos is the largest size_t, so a missing Hub Ann would pass the comparison with carl below.
    // The order expected is by money, richest first: 900, 500, 50.
    ASSERT_NE(carl, std::string::npos);
    ASSERT_NE(ann, std::string::npos);
    EXPECT_LT(carl, ann);
    EXPECT_LT(ann, bob);
    EXPECT_NE(hub.find("Member Dee"), std::string::npos);
    // Refused packets go to a bad folder inside the inbound, so an empty inbound also shows that
    // none was refused.
    EXPECT_TRUE(fs::is_empty(root / "hub" / "in"));
    EXPECT_TRUE(fs::is_empty(root / "one" / "in"));
}

// A forged packet (signed with another key) and a replayed old one are put
// aside with the reason in the log, and change no bulletin and send nothing.
TEST_F(LeagueCommands, AForgedAndAReplayedPacketChangeNothing) {
    play_a_round();
    ASSERT_EQ(at("one", league::send_standings), 0);
    carry("one", "hub");
    // Copied now because the next carry overwrites kept. The hub then tosses this same packet, so
    // sending it again later is a true replay with a good signature.
    const std::string old_packet = kept;
    ASSERT_EQ(at("hub", league::toss_packets), 0);
    carry("hub", "one");
    ASSERT_EQ(at("one", league::toss_packets), 0);
    const std::string hub_bulletin = file_bytes(root / "hub" / "LEAGUE.ANS");
    const std::string one_bulletin = file_bytes(root / "one" / "LEAGUE.ANS");

    // The new sum differs from the 900 already in the table, so accepting the forged packet would
    // show in the bulletin.
    put_bytes(root / "one" / "FLIPSTK.DAT", players({{"member carl", 1e6}}));
    pc.clock.set({2026, 12, 25, 5}, {22, 0, 0, 0});
    ASSERT_EQ(at("one", league::send_standings), 0);
    carry("one", "hub");
    const fs::path fresh =
        root / "hub" / "in" / fs::path(testpc::names_in((root / "hub" / "in").string()).at(0));
    std::string forged = file_bytes(fresh);
    // The genuine packet must go, or the hub would accept it and change the table by rights.
    fs::remove(fresh);
    // Everything above the last HMAC line stays as the member wrote it, so only the signature can
    // be the reason for refusal.
    const std::string body = forged.substr(0, forged.rfind("HMAC "));
    forged = body + "HMAC " + std::string(64, '0') + "\r\n";
    put_bytes(root / "hub" / "in" / "forged.fsl", forged);
    put_bytes(root / "hub" / "in" / "replay.fsl", old_packet);
    ASSERT_EQ(at("hub", league::toss_packets), 0);

    EXPECT_EQ(file_bytes(root / "hub" / "LEAGUE.ANS"), hub_bulletin);
    // carry emptied the outbound before this toss, so any file here would have been made by the
    // refused packets.
    EXPECT_TRUE(fs::is_empty(root / "hub" / "out"));
    EXPECT_EQ(testpc::names_in((root / "hub" / "in" / "bad").string()),
              (std::vector<std::string>{"forged.fsl", "replay.fsl"}));
    const std::string log = file_bytes(root / "hub" / "LEAGUE.LOG");
    EXPECT_NE(log.find("refused forged.fsl: a wrong key"), std::string::npos) << log;
    EXPECT_NE(log.find("refused replay.fsl: old: sequence"), std::string::npos) << log;

    testing::internal::CaptureStdout();
    EXPECT_EQ(at("hub", league::show_status), 0);
    const std::string status = testing::internal::GetCapturedStdout();
    // Both refusals count against the member the packets name, the forged one included.
    EXPECT_NE(status.find("2:5020/2  Member One: last came 12/25/26, 2 refused"), std::string::npos)
        << status;
    EXPECT_EQ(file_bytes(root / "one" / "LEAGUE.ANS"), one_bulletin);
}

// In a new month the last month's final table becomes LLEAGUE.ANS; a
// member that has sent nothing yet keeps its standings, with their day.
TEST_F(LeagueCommands, ANewMonthKeepsTheLastMonthsTable) {
    play_a_round();
    const std::string december = file_bytes(root / "hub" / "LEAGUE.ANS");
    // Only the hub enters January. The member sends nothing, so its row must keep 12/25/26 while
    // the hub's shows 01/02/27.
    pc.clock.set({2027, 1, 2, 6}, {8, 0, 0, 0});
    put_bytes(root / "hub" / "MONTH.DAT", "1\r\n");
    put_bytes(root / "hub" / "FLIPSTK.DAT", players({{"new year", 10}}));
    ASSERT_EQ(at("hub", league::send_standings), 0);
    ASSERT_EQ(at("hub", league::toss_packets), 0);
    EXPECT_EQ(file_bytes(root / "hub" / "LLEAGUE.ANS"), december);
    const std::string january = file_bytes(root / "hub" / "LEAGUE.ANS");
    EXPECT_NE(january.find("January 2027 standings"), std::string::npos);
    // The hub's new player file replaces its old standings as a whole, so Hub Ann is gone while
    // Member Carl remains.
    EXPECT_EQ(january.find("Hub Ann"), std::string::npos);
    EXPECT_NE(january.find("Member Carl"), std::string::npos);
    EXPECT_NE(january.find(
                  "Member One                               2:5020/2        standings of 12/25/26"),
              std::string::npos);
    EXPECT_NE(january.find(
                  "The Hub                                  2:5020/1        standings of 01/02/27"),
              std::string::npos);

    // The member gets both tables from this one toss, without having run send_standings in the new
    // month.
    carry("hub", "one");
    ASSERT_EQ(at("one", league::toss_packets), 0);
    EXPECT_EQ(file_bytes(root / "one" / "LLEAGUE.ANS"), december);
    EXPECT_EQ(file_bytes(root / "one" / "LEAGUE.ANS"), january);
}

// A board whose MEMBER line the hub's sysop deleted leaves the table at
// the next toss, and is sent nothing more.
TEST_F(LeagueCommands, ABoardThatLeftLeavesTheTable) {
    play_a_round();
    ASSERT_NE(file_bytes(root / "hub" / "LEAGUE.ANS").find("Member Carl"), std::string::npos);
    std::string config = file_bytes(root / "hub" / "LEAGUE.CFG");
    // The length counts the line feed, so the line goes entirely and the hub's own MEMBER line
    // stays. The text must match the one written in SetUp.
    config.erase(config.find("MEMBER 2:5020/2"),
                 std::string("MEMBER 2:5020/2 member-one-key Member One\n").size());
    put_bytes(root / "hub" / "LEAGUE.CFG", config);
    // The inbound is empty here, so the table is rebuilt from the configuration even when no
    // packet has come.
    ASSERT_EQ(at("hub", league::toss_packets), 0);
    const std::string table = file_bytes(root / "hub" / "LEAGUE.ANS");
    EXPECT_EQ(table.find("Member Carl"), std::string::npos);
    EXPECT_EQ(table.find("Member One"), std::string::npos);
    EXPECT_NE(table.find("Hub Ann"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(root / "hub" / "out"));
}

TEST_F(LeagueCommands, FailuresSayWhatToMend) {
    struct Case {
        std::string config;
        int code;
        std::string message;
    };
    const std::string start =
        "LEAGUE L\nADDRESS 2:1/2\nBBSNAME B\nHUB 2:1/1 longenoughkey\nINBOUND /tmp\n";
    // FLIPSTK.DAT is a regular file, so no folder can be made beneath it, whatever rights the test
    // runs with.
    const std::string not_a_folder = (root / "one" / "FLIPSTK.DAT").string();
    const Case cases[] = {
        {"", league::exit_code::config, "stakeleague: LEAGUE.CFG not found"},
        {start + "OUTBOUND /o\nFOO\n", league::exit_code::config,
         "stakeleague: LEAGUE.CFG line 7: no keyword FOO"},
        {start + "OUTBOUND " + not_a_folder + "/out\n", league::exit_code::outbound,
         "stakeleague: cannot write into the outbound " + not_a_folder + "/out"},
    };
    for (const Case& c : cases) {
        // Removed each time so that an empty config means no file at all, not an empty one.
        fs::remove(root / "one" / "LEAGUE.CFG");
        if (!c.config.empty()) put_bytes(root / "one" / "LEAGUE.CFG", c.config);
        testing::internal::CaptureStderr();
        EXPECT_EQ(at("one", league::send_standings), c.code) << c.config;
        const std::string said = testing::internal::GetCapturedStderr();
        // rfind with position 0 can match only at the start, so this checks a prefix and lets more
        // text follow the message.
        EXPECT_EQ(said.rfind(c.message, 0), 0u) << said;
    }
}

}  // namespace
