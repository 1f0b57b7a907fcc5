// The player file meeting the system: a full disk, a file the door may not
// write (its mode, another user's file: the login runs in a child process
// that may not write it) and two nodes (child processes) logging in new
// players at once.
#include "tests/support/player_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/state.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/screen.h"
#include "tests/game/player_fixture.h"
#include "tests/support/door_setup.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

using namespace playertest;
using testpc::player_record;
using testpc::TestPc;

// A local logon as start-up leaves it, on 1 February 1991, for Mary Jones,
// and a login in a child process.
class Player : public PlayerCall {
  protected:
    // What a login showed: its end, the sysop's screen (rows joined by line
    // ends) and everything the caller was sent.
    struct Seen {
        int code = -1;
        std::string screen, line;
    };

    // A login in a child process that may not write the player file the
    // test put there: as root the child becomes nobody (65534), whom a
    // file's mode bits stop as they stop every user but root.
    Seen login_in_child() {
        int out[2];
        if (pipe(out) != 0) return {};
        const pid_t child = fork();
        if (child == 0) {
            close(out[0]);
            if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(2);
            connect_caller();
            pc.type("N");
            run(game::login_player);
            std::string report = std::to_string(exit_code) + '\f';
            for (int r = 1; r <= pc::screen.rows(); ++r) report += TestPc::row(r) + '\n';
            report += '\f' + caller_received();
            const bool sent = ::write(out[1], report.data(), report.size()) ==
                              static_cast<ssize_t>(report.size());
            _exit(sent ? 0 : 3);
        }
        close(out[1]);
        std::string report;
        char chunk[4096];
        for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
            report.append(chunk, static_cast<std::size_t>(n));
        close(out[0]);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's end " << status;
        const std::size_t screen_at = report.find('\f'), line_at = report.find('\f', screen_at + 1);
        if (line_at == std::string::npos) return {};
        return {std::atoi(report.c_str()), report.substr(screen_at + 1, line_at - screen_at - 1),
                report.substr(line_at + 1)};
    }
    // The player file as the child finds it: its mode, and its owner when
    // the test may give it one (as root).
    void put_players_for_child(const std::string& records, mode_t mode, uid_t owner) {
        std::filesystem::remove(pc.folder() + "/FLIPSTK.DAT");  // one left read-only
        pc.put_file("FLIPSTK.DAT", records);
        ASSERT_EQ(::chmod("FLIPSTK.DAT", mode), 0);
        if (geteuid() != 0) return;
        ASSERT_EQ(::chown("FLIPSTK.DAT", owner, owner), 0);
        ASSERT_EQ(::chmod(pc.folder().c_str(), 0755), 0);  // nobody may look in
    }
    static constexpr uid_t nobody = 65534;
};

// The error of a player file that may not be written, as the login reports
// it: named on the sysop's screen before anything of the login is shown on
// either screen, the file as it was.
void expect_unwritable_reported_first(const std::string& screen, const std::string& line,
                                      int code) {
    EXPECT_EQ(code, 5);
    EXPECT_EQ(screen.find("Welcome New Player!"), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(0, screen.find_last_not_of('\n') + 1),
              "Error in file FLIPSTK.DAT.\nRuntime error 5")
        << screen;
    EXPECT_EQ(line, "") << "the caller was sent part of the login";
}

// A new player's record meets a full disk one byte into it: the run-time
// error of the player file, which keeps its whole records only.
TEST_F(Player, ANewPlayerOnAFullDiskLeavesThePlayerFileAsItWas) {
    const std::string before = player_record("Bob Smith", 1, cash_100, feb_1_1991);
    pc.put_file("FLIPSTK.DAT", before);
    pc.type("N");
    {
        testpc::LoweredLimit lowered(RLIMIT_FSIZE, before.size() + 1);
        EXPECT_FALSE(run(game::login_player));
    }
    EXPECT_EQ(exit_code, 101);
    EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 2), "Error in file FLIPSTK.DAT.");
    EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 1), "Runtime error 101");
    EXPECT_EQ(players(), before);
}

// A player file the door may only read (mode 0444): a new caller and one
// the file holds are both stopped by its error before the login starts,
// not shown the new player's welcome first.
TEST_F(Player, AReadOnlyPlayerFileIsItsErrorBeforeTheLogin) {
    const std::string bob = player_record("Bob Smith", 1, cash_100, feb_1_1991);
    const std::string mary = player_record("Mary Jones", 1, cash_100, feb_1_1991);
    for (const std::string& records : {bob, bob + mary}) {
        SCOPED_TRACE(records.size() / 45);
        put_players_for_child(records, 0444, nobody);
        const Seen seen = login_in_child();
        expect_unwritable_reported_first(seen.screen, seen.line, seen.code);
        EXPECT_EQ(players(), records);
    }
}

// The file of another user that this one may read but not write.
TEST_F(Player, AnotherUsersPlayerFileIsItsErrorBeforeTheLogin) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can give the file another owner";
    const std::string bob = player_record("Bob Smith", 1, cash_100, feb_1_1991);
    put_players_for_child(bob, 0644, 0);
    const Seen seen = login_in_child();
    expect_unwritable_reported_first(seen.screen, seen.line, seen.code);
    EXPECT_EQ(players(), bob);
}

// ---------------------------------------------------------------------------
// Two nodes at once

// One node: its own PC in the shared folder, logging in a new player of
// its own many times over, once the start is given (the pipe closes).
// Gives the exit status of the child.
int log_in_new_players(const std::string& folder, const std::string& node, int count, int start) {
    try {
        TestPc pc;
        std::filesystem::current_path(folder);
        char byte;
        if (read(start, &byte, 1) != 0) return 3;
        for (int i = 0; i < count; ++i) {
            testpc::start_local_ansi_caller(false);
            door::state.user_first = node;
            door::state.user_last = "P" + std::to_string(i);
            pc.type("N");
            if (pc.run([] { game::login_player(); }) != 0) return 1;
        }
        return 0;
    } catch (...) {
        return 2;
    }
}

// Two nodes started together in the folder; true when both ended well.
bool run_two_nodes(const std::string& folder, const std::string nodes[2], int per_node) {
    int start[2];
    if (pipe(start) != 0) return false;
    pid_t children[2];
    for (int n = 0; n < 2; ++n) {
        children[n] = fork();
        if (children[n] == 0) {
            close(start[1]);
            _exit(log_in_new_players(folder, nodes[n], per_node, start[0]));
        }
    }
    close(start[0]);
    close(start[1]);
    bool fine = true;
    for (pid_t child : children) {
        int status = 0;
        fine = fine && child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    return fine;
}

// How many times each name is in the player file.
std::map<std::string, int> names_in(const std::string& file) {
    std::map<std::string, int> seen;
    for (std::size_t at = 0; at + game::player_record_size <= file.size();
         at += game::player_record_size) {
        auto* in = reinterpret_cast<const std::uint8_t*>(file.data() + at);
        ++seen[game::decode_player(in).name.str()];
    }
    return seen;
}

void expect_every_name_once(const std::string& file, const std::string nodes[2], int per_node) {
    EXPECT_EQ(file.size(), 2 * per_node * game::player_record_size);
    std::map<std::string, int> seen = names_in(file);
    for (int n = 0; n < 2; ++n) {
        for (int i = 0; i < per_node; ++i) {
            std::string name = nodes[n] + " P" + std::to_string(i);
            EXPECT_EQ(seen[name], 1) << name;
        }
    }
    EXPECT_EQ(seen.size(), 2u * per_node);
}

TEST(PlayerFileShared, TwoNodesLoggingInNewPlayersLoseNobody) {
    TestPc pc;
    const std::string nodes[2] = {"Alpha", "Beta"};
    constexpr int per_node = 150;
    ASSERT_TRUE(run_two_nodes(pc.folder(), nodes, per_node));
    expect_every_name_once(pc.read_file("FLIPSTK.DAT"), nodes, per_node);
}

// The first two callers ever, at the same moment, both creating the file.
TEST(PlayerFileShared, TwoNodesCreatingThePlayerFileLoseNobody) {
    TestPc pc;
    const std::string nodes[2] = {"Alpha", "Beta"};
    for (int round = 0; round < 200; ++round) {
        std::filesystem::remove(pc.folder() + "/FLIPSTK.DAT");
        ASSERT_TRUE(run_two_nodes(pc.folder(), nodes, 2));
        expect_every_name_once(pc.read_file("FLIPSTK.DAT"), nodes, 2);
        if (HasFailure()) break;
    }
    // The empty files made on the way are gone.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(pc.folder()))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"FLIPSTK.DAT"});
}

}  // namespace
