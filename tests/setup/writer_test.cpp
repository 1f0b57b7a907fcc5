// The configuration and batch files of a node: node 1 byte for byte against
// files written out by hand, the lines that follow each answer, and an
// earlier file replaced. (The files meeting the file system, and files
// that cannot be written, are in writer_file_test.cpp.)
#include "setup/writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "pc/screen.h"
#include "tests/setup/writer_fixture.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using namespace writertest;
using setup::SetupAnswers;
using testpc::TestPc;

// The order of the two calls matters for the screen: the configuration's line is on row 1, and the
// batch file's follows on row 3 after a blank row, leaving the cursor on row 4.
TEST(Writer, NodeOnesFilesAreTheHandWrittenOnesAndTheScreenSaysSo) {
    TestPc pc;
    setup::write_node_config(1, node_one_answers());
    setup::write_sample_batch(1);

    EXPECT_EQ(pc.read_file("STAKZ1.CFG"), data_file("STAKZ1.CFG"));
    EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
    // The counts pin the hand-written files too, since the tests below address lines by number.
    // lines_of also fails the test if the last line lacks its CR LF.
    EXPECT_EQ(lines_of(pc.read_file("STAKZ1.CFG")).size(), 111u);
    EXPECT_EQ(lines_of(pc.read_file("STAKZ1.BAT")).size(), 8u);
    EXPECT_EQ(TestPc::row(1), "Writing Config File for Node 1");
    EXPECT_EQ(TestPc::row(2), "");
    EXPECT_EQ(TestPc::row(3), "Creating Sample Batch File...");
    EXPECT_EQ(pc::screen.cursor_row(), 4);
    // A temporary copy left behind by the writer would raise this count above 2.
    EXPECT_EQ(std::distance(fs::directory_iterator(pc.folder()), fs::directory_iterator()), 2)
        << "only the two files";
}

// Each case changes node 1's answers, writes the file and checks all 111 lines: those listed in
// the case against its own text, the rest against the hand-written file. An answer that alters a
// line it should not touch therefore fails as well.
TEST(Writer, EachAnswerGivesItsLines) {
    struct Case {
        const char* what;
        std::function<void(SetupAnswers&)> answer;
        std::map<int, std::string> lines;  // by line number, from 1
    };
    // Each helper returns a function that holds its own copy of n, because the parameter is gone
    // by the time the case runs.
    auto choice = [](std::int16_t n) { return [n](SetupAnswers& a) { a.bbs_choice = n; }; };
    auto port = [](std::int16_t n) { return [n](SetupAnswers& a) { a.com_port = n; }; };
    // Unsigned, because 38400 does not fit in a signed 16-bit number.
    auto rate = [](std::uint16_t n) { return [n](SetupAnswers& a) { a.locked_baud = n; }; };
    // A case need only list the lines it is about. "internal routines" spells out the whole block
    // from 94 to 101, while "a FOSSIL" lists 95, 96 and 100 and leaves the others to the
    // hand-written file. The case with empty names replaces the whole structure, yet only the four
    // text lines may differ, so the remaining answers of node 1 must equal the defaults.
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
        // Fresh answers for each case, so that one case's change does not carry over into the
        // next.
        SetupAnswers answers = node_one_answers();
        c.answer(answers);
        setup::write_node_config(1, answers);
        const std::vector<std::string> lines = lines_of(pc.read_file("STAKZ1.CFG"));
        const std::vector<std::string> expected = lines_of(fixture);
        // Stops the test before the loop if the count is wrong, since the loop uses the written
        // file's line numbers to index the expected lines.
        ASSERT_EQ(lines.size(), 111u);
        for (std::size_t n = 1; n <= lines.size(); ++n) {
            // For "port 3", n = 93 is found in the map and must read "COMPORT 3"; n = 92 is not,
            // so it is compared with expected[91].
            const auto changed = c.lines.find(static_cast<int>(n));
            EXPECT_EQ(lines[n - 1], changed != c.lines.end() ? changed->second : expected[n - 1])
                << "line " << n;
        }
    }
}

// A node number of two digits has to appear in full in both file names, the heading, the ECHO line
// and the argument passed to FLIPSTK, which is how the door learns its node.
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
    // A number cut to its first digit would have written node 1's file instead.
    EXPECT_FALSE(pc.has_file("STAKZ1.CFG"));
}

// The old configuration is one long run without a CR LF, and the old batch file is shorter than
// the new one. Whole files are compared, so old bytes left before or after the new text fail the
// test.
TEST(Writer, AnEarlierFileOfTheNameIsReplaced) {
    TestPc pc;
    pc.put_file("STAKZ1.CFG", std::string(9000, 'x'));
    pc.put_file("STAKZ1.BAT", "old\r\n");
    setup::write_node_config(1, node_one_answers());
    setup::write_sample_batch(1);
    EXPECT_EQ(pc.read_file("STAKZ1.CFG"), data_file("STAKZ1.CFG"));
    EXPECT_EQ(pc.read_file("STAKZ1.BAT"), data_file("STAKZ1.BAT"));
}

}  // namespace
