// The bulletin and the month file meeting the system: a temporary copy a
// crashed node left (a child process that held it locked), and a full
// disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "game/rankings.h"
#include "pc/screen.h"
#include "tests/game/rankings_fixture.h"
#include "tests/support/other_writer.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

using namespace rankingstest;
using testpc::TestPc;

class Rankings : public RankingsCall {};

// A temporary copy whose node ended before moving it into place (its lock
// gone with the node) is removed by the next node that writes the bulletin
// or the month; a copy another node holds while it writes it stays.
TEST_F(Rankings, ACopyAnEndedNodeLeftIsRemovedByTheNextWriter) {
    const struct {
        const char* what;
        void (*phase)();
        const char* keys;
        const char* file;
    } cases[] = {
        {"bulletin", game::rank_players, " ", "SCORES.ANS"},
        {"new month", game::check_month, "", "MONTH.DAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : folder_files())
            std::filesystem::remove(pc.folder() + "/" + name);
        pc.put_file("FLIPSTK.DAT", record("Mary Jones", 100));
        pc.put_file("MONTH.DAT", "1\r\n");
        testpc::OtherWriter ended(testpc::holds_locked("FS1A2B3C.TMP"));
        testpc::OtherWriter writing(testpc::holds_locked("FS4D5E6F.TMP"));
        ASSERT_TRUE(ended.alive() && writing.alive());
        ended.kill();
        ASSERT_TRUE(testpc::make_older("FS1A2B3C.TMP", 60));
        ASSERT_TRUE(testpc::make_older("FS4D5E6F.TMP", 60));

        pc.type(c.keys);
        EXPECT_EQ(run(c.phase), 0);
        EXPECT_FALSE(pc.has_file("FS1A2B3C.TMP"));
        EXPECT_EQ(pc.read_file("FS4D5E6F.TMP"), "half");
        EXPECT_TRUE(pc.has_file(c.file));
    }
}

// A bulletin or a month that cannot be written whole stops the program
// with the disk's write error, names the file, and leaves the files as
// they were, with no temporary file beside them.
TEST_F(Rankings, AFailedWriteLeavesTheFilesAsTheyWere) {
    using Files = std::map<std::string, std::string>;
    const std::string players = record("Mary Jones", 100);
    const struct {
        const char* what;
        void (*phase)();
        rlim_t limit;
        const char* file;
        Files before;
    } cases[] = {
        {"bulletin",
         game::rank_players,
         64,
         "SCORES.ANS",
         {{"FLIPSTK.DAT", players}, {"SCORES.ANS", "old bulletin"}}},
        {"new month",
         game::check_month,
         0,
         "MONTH.DAT",
         {{"MONTH.DAT", "1\r\n"}, {"FLIPSTK.DAT", players}, {"SCORES.ANS", "s"}}},
        {"first run ever", game::check_month, 0, "MONTH.DAT", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [name, bytes] : folder_files())
            std::filesystem::remove(pc.folder() + "/" + name);
        for (const auto& [name, bytes] : c.before) pc.put_file(name, bytes);
        pc::screen.clear_window();
        int code = -1;
        {
            testpc::LoweredLimit limit(RLIMIT_FSIZE, c.limit);
            code = run(c.phase);
        }
        EXPECT_EQ(code, 101);
        EXPECT_EQ(folder_files(), c.before);
        EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 2),
                  std::string("Error in file ") + c.file + ".");
        EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 1), "Runtime error 101");
    }
}

}  // namespace
