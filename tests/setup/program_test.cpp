// The setup program on the test PC: each question's screen as the sysop
// sees it while the program waits for the answer, the summary, and the
// two aborts. Every key is typed when the program waits for one, and the
// screen is photographed then.
#include "setup/program.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/screen.h"
#include "tests/support/cell_print.h"
#include "tests/support/key_pacer.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using testpc::Shot;
using testpc::TestPc;

// A run of the program after its self-check, the sysop's keys paced to
// the program's waits.
struct SetupRun {
    SetupRun() { pc::use_clock(&sysop); }
    ~SetupRun() { pc::use_clock(&pc.clock); }

    int run() { return pc.run(setup::run_setup); }
    int files() const {
        return static_cast<int>(
            std::distance(fs::directory_iterator(pc.folder()), fs::directory_iterator()));
    }

    TestPc pc;
    testpc::KeyPacer sysop{pc};
};

// The window's frame, title and interior as every question has them: the
// frame 1Eh in double-top characters, the title 1Bh centred on the top
// edge, the interior 1Fh, black work area below it down to row 23.
void expect_window(const Shot& shot, const std::string& title, int right, int bottom) {
    EXPECT_EQ(shot.cells[0][0], (pc::Cell{0xD5, 0x1E}));
    EXPECT_EQ(shot.cells[0][right - 1], (pc::Cell{0xB8, 0x1E}));
    EXPECT_EQ(shot.cells[bottom - 1][0], (pc::Cell{0xD4, 0x1E}));
    EXPECT_EQ(shot.cells[bottom - 1][right - 1], (pc::Cell{0xBE, 0x1E}));
    EXPECT_EQ(shot.cells[bottom - 1][1], (pc::Cell{0xCD, 0x1E}));
    EXPECT_EQ(shot.cells[1][0], (pc::Cell{0xB3, 0x1E}));
    EXPECT_EQ(shot.cells[1][1], (pc::Cell{' ', 0x1F}));
    const int start = 1 + (right - static_cast<int>(title.size())) / 2;
    EXPECT_EQ(shot.text(1, start, static_cast<int>(title.size())), title);
    EXPECT_EQ(shot.attr(1, start), 0x1B);
    EXPECT_EQ(shot.attr(1, start - 1), 0x1E);
    if (right < 80) {
        EXPECT_EQ(shot.cells[0][right], (pc::Cell{' ', 0x00}));
    }
    EXPECT_EQ(shot.cells[bottom][0], (pc::Cell{' ', 0x00}));
}

// The prompt in 0Fh at column 1 of its row and the field after it in 0Bh,
// the cursor in the field.
void expect_prompt(const Shot& shot, const std::string& prompt, int row, const std::string& field) {
    const std::string shown = prompt + field;
    EXPECT_EQ(shot.text(row, 1, 80), shown + std::string(80 - shown.size(), ' '));
    EXPECT_EQ(shot.attr(row, 1), 0x0F);
    EXPECT_EQ(shot.attr(row, static_cast<int>(prompt.size())), 0x0F);
    EXPECT_EQ(shot.attr(row, static_cast<int>(prompt.size()) + 1), 0x0B);
}

TEST(SetupScreens, EachQuestionShowsItsWindowTextsPromptAndStartingValue) {
    SetupRun s;
    const int count = s.sysop.keys("\r");
    const int type = s.sysop.keys("4\r");
    const int path = s.sysop.keys("\r");
    const int port = s.sysop.keys("\r");
    const int routines = s.sysop.keys("\r");
    const int baud = s.sysop.keys("\r");
    const int name = s.sysop.keys("\r");
    const int first = s.sysop.keys("\r");
    const int last = s.sysop.keys("\r");
    const int mode = s.sysop.keys("\r");
    const int summary = s.sysop.keys("I\r");
    EXPECT_EQ(s.run(), 0);
    EXPECT_EQ(s.sysop.keys_left(), 0u);

    EXPECT_EQ(s.sysop.pauses().at(0).row(1),
              "Flipstakes Easy Intall Program v3.0, Loading Module..");
    expect_prompt(s.sysop.at(count), "How Many Lines Is Your BBS: ", 1, "1");
    for (int row = 2; row <= 23; ++row) EXPECT_EQ(s.sysop.at(count).row(row), "") << row;

    struct Question {
        int key;
        const char* title;
        int right, bottom;
        std::map<int, std::string> lines;  // by row, from column 4 in 1Bh
        const char* prompt;
        int row;
        const char* field;
    };
    const Question questions[] = {
        {type,
         "BBS Selection",
         30,
         12,
         {{2, "1 = QuickBBS/Remote Access"},
          {3, "2 = RRBS-PC"},
          {4, "3 = PCBoard 14.x"},
          {5, "4 = PCBoard 12.x"},
          {6, "5 = WWIV"},
          {7, "6 = GAP"},
          {8, "7 = SPITFIRE"},
          {9, "8 = WILDCAT"},
          {10, "9 = PHOENIX"},
          {11, "0 = GT POWER"}},
         "What BBS Interface Are You Going To Be Using: ",
         15,
         "1"},
        {path,
         "BBS Path",
         45,
         14,
         {{2, "Full Path and Filename to your BBS file"},
          {3, ""},
          {7, ""},
          {8, "Example: E:\\PCB\\PCBOARD.SYS"},
          {9, ""}},
         "Please Enter \"FULL\" Path And Filename: ",
         16,
         ""},
        {port,
         "Com Port",
         12,
         6,
         {{2, "COM1"}, {3, "COM2"}, {4, "COM3"}, {5, "COM4"}},
         "What Comport Will You Be Using: ",
         8,
         "1"},
        {routines,
         "Comm Routine Select",
         75,
         4,
         {{2, "1. Use Flipstakes Internal Comm Routines"},
          {3, "2. Use A Fossil Driver For Communications - Use For Locked Baud Rates"}},
         "What Comm Routines Will You Be Using: ",
         6,
         "2"},
        {baud,
         "Locked Bauds",
         80,
         4,
         {{2, "Please enter the locked baud rate you wish to use.  If you don't"},
          {3, "wish to use a locked baud rate then enter a 0."}},
         "Locked Baud Rate (0=None): ",
         6,
         "0"},
        {mode,
         "Mode Select",
         50,
         4,
         {{2, "1. Run FS in EGA43/VGA50 Line Mode"}, {3, "2. Run FS in normal 25 Line Mode"}},
         "What Mode Will You Be Running FS In: ",
         6,
         "2"},
    };
    for (const Question& q : questions) {
        SCOPED_TRACE(q.title);
        const Shot& shot = s.sysop.at(q.key);
        expect_window(shot, q.title, q.right, q.bottom);
        for (const auto& [row, text] : q.lines) {
            const std::string inside = shot.text(row, 4, q.right - 4);
            EXPECT_EQ(inside, text + std::string(q.right - 4 - text.size(), ' ')) << row;
            if (!text.empty()) {
                EXPECT_EQ(shot.attr(row, 4), 0x1B) << row;
            }
        }
        expect_prompt(shot, q.prompt, q.row, q.field);
        for (int row = q.bottom + 1; row <= 23; ++row)
            if (row != q.row) {
                EXPECT_EQ(shot.row(row), "") << row;
            }
    }

    const std::pair<int, const char*> names[] = {{name, "What Is Your BBS Name: "},
                                                 {first, "What Is The Sysop's First Name: "},
                                                 {last, "What Is The Sysop's Last Name: "}};
    for (const auto& [key, prompt] : names) {
        SCOPED_TRACE(prompt);
        expect_prompt(s.sysop.at(key), prompt, 1, "");
        for (int row = 2; row <= 23; ++row) EXPECT_EQ(s.sysop.at(key).row(row), "") << row;
    }

    const Shot& menu = s.sysop.at(summary);
    expect_window(menu, "Flipstakes Setup", 80, 11);
    const char* defaults[] = {"[A] BBS Type         : (PCB12)   ",
                              "[B] Com Port         : COM1",
                              "[C] Comm Routines    : Fossil Driver",
                              "[D] BBS Name         : ",
                              "[E] Sysops First Name: ",
                              "[F] Sysops Last Name : ",
                              "[G] Line Mode        : 25 Lines",
                              "[H] Locked Baud Rate : None",
                              "[I] Don't Change Anything - Quit And Save"};
    for (int row = 2; row <= 10; ++row) {
        const std::string text = defaults[row - 2];
        EXPECT_EQ(menu.text(row, 4, 76), text + std::string(76 - text.size(), ' '));
        EXPECT_EQ(menu.attr(row, 4), 0x1B);
    }
    expect_prompt(menu, "Your Choice: ", 13, "");

    // The files follow the summary on a blanked work area.
    EXPECT_TRUE(s.pc.has_file("STAKZ1.CFG"));
    EXPECT_TRUE(s.pc.has_file("STAKZ1.BAT"));
    EXPECT_EQ(TestPc::row(1), "");
    EXPECT_EQ(TestPc::row(2), "Writing Config File for Node 1");
    EXPECT_EQ(TestPc::row(4), "Creating Sample Batch File...");
    EXPECT_EQ(pc::screen.open_windows(), 0);
}

// The path screen shows the example of the chosen BBS only, on the row its
// number gives.
TEST(SetupScreens, ThePathScreenShowsTheChosenBBSsExampleOnItsRow) {
    const char* examples[] = {
        "Example: E:\\GT\\GTUSER.BBS",        "Example: E:\\RA\\DORINFO1.DEF",
        "Example: E:\\RBBS\\DORINFO1.DEF",    "Example: E:\\PCB\\PCBOARD.SYS",
        "Example: E:\\PCB\\PCBOARD.SYS",      "Example: E:\\WWIV\\CHAIN.TXT",
        "Example: E:\\GAP\\DOOR.SYS",         "Example: E:\\SF\\SFDOORS.DAT",
        "Example: E:\\WILDCAT\\CALLINFO.BBS", "Example: E:\\PHOENIX\\INFO.BBS",
    };
    for (int choice = 0; choice <= 9; ++choice) {
        SCOPED_TRACE(choice);
        SetupRun s;
        s.sysop.keys("\r" + std::to_string(choice) + "\r");
        const int path = s.sysop.keys("\x1b");
        EXPECT_EQ(s.run(), 0);
        const Shot& shot = s.sysop.at(path);
        for (int row = 3; row <= 13; ++row) {
            const std::string expected = row == 4 + choice ? examples[choice] : "";
            EXPECT_EQ(shot.text(row, 4, 41), expected + std::string(41 - expected.size(), ' '))
                << row;
        }
    }
}

TEST(SetupScreens, TheSummaryShowsTheAnswersGiven) {
    SetupRun s;
    s.sysop.keys("\r0\rc:\\gt\\gtuser.bbs\r4\r1\r38400\r  my bbs \r  ann\rmc donald\r1\r");
    const int summary = s.sysop.keys("I\r");
    EXPECT_EQ(s.run(), 0);
    const char* shown[] = {"[A] BBS Type         : (GT-POWER)",
                           "[B] Com Port         : COM4",
                           "[C] Comm Routines    : Internal",
                           "[D] BBS Name         : my bbs",
                           "[E] Sysops First Name: Ann",
                           "[F] Sysops Last Name : Mc Donald",
                           "[G] Line Mode        : EGA 43 / VGA 50 Line",
                           "[H] Locked Baud Rate : 38400"};
    for (int row = 2; row <= 9; ++row)
        EXPECT_EQ(s.sysop.at(summary).row(row),
                  std::string("\xB3  ") + shown[row - 2] +
                      std::string(76 - std::strlen(shown[row - 2]), ' ') + "\xB3");
}

// Escape in any question, one asked again from the summary included, ends
// the program with 0: the window gone, the work area blank but for the
// line that says so, and nothing written for the node.
TEST(SetupAborts, EscapeInAnyQuestionEndsTheProgramAndWritesNothingForTheNode) {
    // Enter takes each starting value; a node's nine answers, then its "I".
    auto enters = [](int n) { return std::string(static_cast<std::size_t>(n), '\r'); };
    const std::string node = enters(9) + "I\r";
    std::vector<std::string> before_escape;
    for (int answered = 0; answered <= 9; ++answered)  // the node count, then each question
        before_escape.push_back(enters(answered));
    before_escape.push_back(enters(10) + "\x1b\rh\r");  // the rate again, from the summary
    before_escape.push_back("2\r" + node + enters(8));  // node 2's line mode
    for (const std::string& keys : before_escape) {
        SCOPED_TRACE(testing::PrintToString(keys));
        SetupRun s;
        s.sysop.keys(keys + "\x1b");
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.sysop.keys_left(), 0u);
        EXPECT_EQ(pc::screen.open_windows(), 0);
        const bool second_node = keys.starts_with("2");
        EXPECT_EQ(s.files(), second_node ? 2 : 0);
        const int message_row = second_node ? 5 : 2;
        for (int row = 1; row <= 23; ++row)
            EXPECT_EQ(TestPc::row(row),
                      row == message_row ? "Escape Pressed, QUI_INIT: Aborted!" : "")
                << row;
        EXPECT_EQ(pc::screen.cell(message_row + 1, 1), (pc::Cell{' ', 0x00}));
    }
}

// A window that cannot be opened ends the program with 0 and the
// out-of-memory report; the nodes finished before keep their files.
TEST(SetupAborts, AWindowThatCannotBeOpenedEndsTheProgramWithTheOutOfMemoryReport) {
    struct Case {
        const char* what;
        int windows_before;  // made before the one that fails
        const char* keys;
        int files;
    } cases[] = {
        {"the first question's", 0, "\r", 0},
        {"the summary's", 6, "\r\r\r\r\r\r\r\r\r\r", 0},       // the count and 9 answers
        {"node 2's first", 7, "2\r\r\r\r\r\r\r\r\r\rI\r", 2},  // 2 and node 1's 9
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetupRun s;
        pc::screen.fail_window_after(c.windows_before);
        s.sysop.keys(c.keys);
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(s.sysop.keys_left(), 0u);
        EXPECT_EQ(pc::screen.open_windows(), 0);
        EXPECT_EQ(s.files(), c.files);
        const int top = c.files == 0 ? 2 : 5;
        for (int row = 1; row <= 23; ++row) {
            std::string expected;
            if (row == top) expected = "QUI_INIT: Run-time Error In The Setup Program";
            if (row == top + 2) expected = "Error Message: Out Of Memory";
            EXPECT_EQ(TestPc::row(row), expected) << row;
        }
    }
}

}  // namespace
