// The configuration and batch files of a node: node 1 byte for byte against
// files written out by hand, the lines that follow each answer, and files
// that cannot be written.
#include "setup/writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/screen.h"
#include "tests/support/other_writer.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using setup::SetupAnswers;
using testpc::TestPc;

std::string data_file(const std::string& name) {
    std::ifstream in(fs::path(FLIPSTK_SOURCE_DIR) / "tests/setup/data" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file's lines, split at CR LF; a last line without its CR LF (or
// anything after the last CR LF) makes the split fail the test.
std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "bytes after the last CR LF: " << bytes.substr(start);
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

SetupAnswers node_one_answers() {
    SetupAnswers answers;
    answers.bbs_file = "e:\\ra\\dorinfo1.def";
    answers.bbs_name = "The Night Owl";
    answers.sysop_first = "Mary";
    answers.sysop_last = "O'neil";
    return answers;
}

TEST(Writer, NodeOnesFilesAreTheHandWrittenOnesAndTheScreenSaysSo) {
    TestPc pc;
    setup::write_node_config(1, node_one_answers());
    setup::write_sample_batch(1);

    EXPECT_EQ(pc.read_file("STAKZ1.CFG"), data_file("STAKZ1.CFG"));
    EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
    EXPECT_EQ(lines_of(pc.read_file("STAKZ1.CFG")).size(), 111u);
    EXPECT_EQ(lines_of(pc.read_file("STAKZ1.BAT")).size(), 8u);
    EXPECT_EQ(TestPc::row(1), "Writing Config File for Node 1");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(TestPc::row(3), "Creating Sample Batch File...");
    EXPECT_EQ(pc::screen.cursor_row(), 4);
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.folder()), fs::directory_iterator()), 2)
        << "only the two files";
}

TEST(Writer, EachAnswerGivesItsLines) {
    struct Case {
        const char* what;
        std::function<void(SetupAnswers&)> answer;
        std::map<int, std::string> lines;  // by line number, from 1
    };
    auto choice = [](std::int16_t n) { return [n](SetupAnswers& a) { a.bbs_choice = n; }; };
    auto port = [](std::int16_t n) { return [n](SetupAnswers& a) { a.com_port = n; }; };
    auto rate = [](std::uint16_t n) { return [n](SetupAnswers& a) { a.locked_baud = n; }; };
    const std::vector<Case> cases = {
        {"GT", choice(0), {{91, "BBSTYPE GT"}}},
        {"QUICK", choice(1), {{91, "BBSTYPE QUICK"}}},
        {"RBBS", choice(2), {{91, "BBSTYPE RBBS"}}},
        {"PCB14", choice(3), {{91, "BBSTYPE PCB14"}}},
        {"PCB12", choice(4), {{91, "BBSTYPE PCB12"}}},
        {"WWIV", choice(5), {{91, "BBSTYPE WWIV"}}},
        {"GAP", choice(6), {{91, "BBSTYPE GAP"}}},
        {"SPITFIRE", choice(7), {{91, "BBSTYPE SPITFIRE"}}},
        {"WILDCAT", choice(8), {{91, "BBSTYPE WILDCAT"}}},
        {"PHOENIX", choice(9), {{91, "BBSTYPE PHOENIX"}}},
        {"port 1", port(1), {{93, "COMPORT 1"}}},
        {"port 2", port(2), {{93, "COMPORT 2"}}},
        {"port 3", port(3), {{93, "COMPORT 3"}}},
        {"port 4", port(4), {{93, "COMPORT 4"}}},
        {"internal routines",
         [](SetupAnswers& a) { a.comm_routines = 1; },
         {{94, ";"},
          {95, "; You are using Flipstakes Internal Direct Comm Routines"},
          {96, "; To switch over to fossil comment the line below."},
          {97, "; ||"},
          {98, "; ||"},
          {99, "; \\/"},
          {100, "INTERNAL"},
          {101, ";"}}},
        {"a FOSSIL",
         [](SetupAnswers& a) { a.comm_routines = 2; },
         {{95, "; You are using a fossil driver, to use the internal comm routines"},
          {96, "; in Flipstakes uncomment the line below."},
          {100, ";INTERNAL"}}},
        {"no locked rate", rate(0), {{102, "LOCKED 0"}}},
        {"locked at 19200", rate(19200), {{102, "LOCKED 19200"}}},
        {"locked at 38400", rate(38400), {{102, "LOCKED 38400"}}},
        {"43 or 50 lines",
         [](SetupAnswers& a) { a.line_mode = 1; },
         {{110, "43LINE"}, {111, "25EXIT"}}},
        {"25 lines",
         [](SetupAnswers& a) { a.line_mode = 2; },
         {{110, ";43LINE"}, {111, ";25EXIT"}}},
        {"empty names keep the blank after the keyword",
         [](SetupAnswers& a) { a = SetupAnswers{}; },
         {{92, "BBSFILE "}, {103, "BBSNAME "}, {104, "SYSOPFIRST "}, {105, "SYSOPLAST "}}},
        {"only a to z of the path are raised",
         [](SetupAnswers& a) { a.bbs_file = "c:\\caf\x82\\door.sys"; },
         {{92, "BBSFILE C:\\CAF\x82\\DOOR.SYS"}}},
        {"the BBS name as typed",
         [](SetupAnswers& a) { a.bbs_name = "my bbs"; },
         {{103, "BBSNAME my bbs"}}},
    };
    const std::string fixture = data_file("STAKZ1.CFG");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        SetupAnswers answers = node_one_answers();
        c.answer(answers);
        setup::write_node_config(1, answers);
        const std::vector<std::string> lines = lines_of(pc.read_file("STAKZ1.CFG"));
        const std::vector<std::string> expected = lines_of(fixture);
        ASSERT_EQ(lines.size(), 111u);
        for (std::size_t n = 1; n <= lines.size(); ++n) {
            const auto changed = c.lines.find(static_cast<int>(n));
            EXPECT_EQ(lines[n - 1], changed != c.lines.end() ? changed->second : expected[n - 1])
                << "line " << n;
        }
    }
}

TEST(Writer, NodeTenNamesBothFilesAndItsLines) {
    TestPc pc;
    setup::write_node_config(10, node_one_answers());
    setup::write_sample_batch(10);
    const std::vector<std::string> config = lines_of(pc.read_file("STAKZ10.CFG"));
    const std::vector<std::string> batch = lines_of(pc.read_file("STAKZ10.BAT"));
    ASSERT_EQ(config.size(), 111u);
    ASSERT_EQ(batch.size(), 8u);
    EXPECT_EQ(config[0], "STAKZ10.CFG - Node 10");
    EXPECT_EQ(batch[3], "ECHO Flipstakes For Node 10");
    EXPECT_EQ(batch[6], "FLIPSTK 10");
    EXPECT_EQ(TestPc::row(1), "Writing Config File for Node 10");
    EXPECT_FALSE(pc.has_file("STAKZ1.CFG"));
}

TEST(Writer, AnEarlierFileOfTheNameIsReplaced) {
    TestPc pc;
    pc.put_file("STAKZ1.CFG", std::string(9000, 'x'));
    pc.put_file("STAKZ1.BAT", "old\r\n");
    setup::write_node_config(1, node_one_answers());
    setup::write_sample_batch(1);
    EXPECT_EQ(pc.read_file("STAKZ1.CFG"), data_file("STAKZ1.CFG"));
    EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
}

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
