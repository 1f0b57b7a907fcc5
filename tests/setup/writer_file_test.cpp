// The configuration and batch files meeting the file system: names of the
// writer's temporary copies taken already, modes and links kept where a
// file is replaced, and files that cannot be written (a folder, read-only
// files, a full disk).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "pc/screen.h"
#include "setup/writer.h"
#include "tests/setup/writer_fixture.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace writertest;
using testpc::TestPc;

// The files go through a copy under a name nobody holds: a file, or a link,
// of a name such a copy once had is neither written nor moved.
TEST(Writer, AFileBesideThemIsNeverWrittenOrMoved) {
    TestPc pc;
    fs::create_directory("outside");
    pc.put_file("outside/target.txt", "outside\r\n");
    pc.put_file("STAKZ1.TMP", "someone's\r\n");
    fs::create_symlink(pc.folder() + "/outside/target.txt", "STAKZ2.TMP");
    setup::write_node_config(1, node_one_answers());
    setup::write_sample_batch(1);
    setup::write_node_config(2, node_one_answers());
    setup::write_sample_batch(2);

    EXPECT_EQ(pc.read_file("STAKZ1.CFG"), data_file("STAKZ1.CFG"));
    EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
    EXPECT_EQ(lines_of(pc.read_file("STAKZ2.CFG"))[0], "STAKZ2.CFG - Node 2");
    EXPECT_EQ(pc.read_file("STAKZ1.TMP"), "someone's\r\n");
    EXPECT_TRUE(fs::is_symlink("STAKZ2.TMP"));
    EXPECT_EQ(pc.read_file("outside/target.txt"), "outside\r\n");
    EXPECT_FALSE(fs::is_symlink("STAKZ2.CFG"));
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.folder()), fs::directory_iterator()), 7)
        << "the four files, the two beside them and the folder";
}

// A file replaced keeps its permissions (a new one has the mode the umask
// leaves); where the name is a link, the file it leads to is replaced and
// the link stays.
TEST(Writer, AFileReplacedKeepsItsModeAndALinkStays) {
    const struct Umask {
        mode_t old = ::umask(022);
        ~Umask() { ::umask(old); }
    } umask_022;
    struct Case {
        const char* what;
        std::function<void(TestPc&)> prepare;
        const char* file;  // where the configuration's bytes go
        mode_t cfg_mode;   // then
        mode_t bat_mode;
    } cases[] = {
        {"new files", [](TestPc&) {}, "STAKZ1.CFG", 0644, 0644},
        {"kept modes",
         [](TestPc& pc) {
             pc.put_file("STAKZ1.CFG", "old\r\n");
             ::chmod("STAKZ1.CFG", 0600);
             pc.put_file("STAKZ1.BAT", "old\r\n");
             ::chmod("STAKZ1.BAT", 0755);
         },
         "STAKZ1.CFG", 0600, 0755},
        {"a link into another folder",
         [](TestPc& pc) {
             fs::create_directory("nodes");
             pc.put_file("nodes/one.cfg", "old\r\n");
             ::chmod("nodes/one.cfg", 0640);
             fs::create_symlink("nodes/one.cfg", "STAKZ1.CFG");
         },
         "nodes/one.cfg", 0640, 0644},
        {"a chain of links, the last one to a file not there yet",
         [](TestPc&) {
             fs::create_directory("nodes");
             fs::create_symlink("one.cfg", "nodes/link.cfg");
             fs::create_symlink(fs::current_path() / "nodes/link.cfg", "STAKZ1.CFG");
         },
         "nodes/one.cfg", 0644, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        c.prepare(pc);
        const bool linked = fs::is_symlink("STAKZ1.CFG");
        const std::string link = linked ? fs::read_symlink("STAKZ1.CFG").string() : "";
        setup::write_node_config(1, node_one_answers());
        setup::write_sample_batch(1);

        EXPECT_EQ(pc.read_file(c.file), data_file("STAKZ1.CFG"));
        EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
        struct stat cfg {
        }, bat{};
        ASSERT_EQ(::stat(c.file, &cfg), 0);
        ASSERT_EQ(::stat("STAKZ1.BAT", &bat), 0);
        EXPECT_EQ(cfg.st_mode & 07777, c.cfg_mode);
        EXPECT_EQ(bat.st_mode & 07777, c.bat_mode);
        EXPECT_EQ(fs::is_symlink("STAKZ1.CFG"), linked);
        if (linked && fs::is_symlink("STAKZ1.CFG")) {
            EXPECT_EQ(fs::read_symlink("STAKZ1.CFG").string(), link);
        }
        for (const auto& entry : fs::recursive_directory_iterator(pc.folder()))
            EXPECT_NE(entry.path().extension(), ".TMP") << entry.path();
    }
}

// A file that cannot be written ends the program with its DOS error as the
// exit code; the file of that name is left as it was.
TEST(Writer, AFileThatCannotBeWrittenIsARunTimeErrorAndTheOldOneStays) {
    struct Case {
        const char* what;
        std::function<void(TestPc&)> prepare;
        std::function<void()> write;
        const char* name;
        int code;
    } cases[] = {
        {"a folder of the configuration's name",
         [](TestPc&) { fs::create_directory("STAKZ1.CFG"); },
         [] { setup::write_node_config(1, node_one_answers()); }, "STAKZ1.CFG", 5},
        {"a read-only configuration",
         [](TestPc& pc) {
             pc.put_file("STAKZ1.CFG", "kept\r\n");
             ::chmod("STAKZ1.CFG", 0444);
         },
         [] { setup::write_node_config(1, node_one_answers()); }, "STAKZ1.CFG", 5},
        {"a read-only batch file",
         [](TestPc& pc) {
             pc.put_file("STAKZ1.BAT", "kept\r\n");
             ::chmod("STAKZ1.BAT", 0444);
         },
         [] { setup::write_sample_batch(1); }, "STAKZ1.BAT", 5},
        {"a full disk", [](TestPc& pc) { pc.put_file("STAKZ1.CFG", "kept\r\n"); },
         [] {
             testpc::LoweredLimit limit(RLIMIT_FSIZE, 64);
             setup::write_node_config(1, node_one_answers());
         },
         "STAKZ1.CFG", 101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        c.prepare(pc);
        EXPECT_EQ(testpc::end_code(c.write), c.code);
        const int last = pc::screen.cursor_row() - 1;
        EXPECT_EQ(TestPc::row(last - 1), std::string("Error in file ") + c.name + ".");
        EXPECT_EQ(TestPc::row(last), "Runtime error " + std::to_string(c.code));
        if (fs::is_regular_file(c.name)) {
            EXPECT_EQ(pc.read_file(c.name), "kept\r\n");
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(pc.folder()))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{c.name}) << "nothing else is left";
    }
}

}  // namespace
