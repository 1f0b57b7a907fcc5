// The real FSINIT started in a folder as a sysop starts it, under a pty
// that libvterm renders: the sysop's keys (and mouse clicks) typed when a
// field waits for them, the files each node's "I" writes, and the terminal
// exactly as before at every end. Then FLIPSTK started as the batch file
// starts it reads what FSINIT wrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "setup/writer.h"
#include "tests/support/drop_files.h"
#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;
using setup::SetupAnswers;
using testpc::Folder;

const std::string fsinit = std::string(FLIPSTK_BINARY_DIR) + "/fsinit";
const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string short_memory = std::string(TEST_PROGRAM_DIR) + "/fsinit_short_memory";

const std::string node_count = "How Many Lines Is Your BBS: ";
const std::string bbs_type = "What BBS Interface Are You Going To Be Using: ";
const std::string bbs_path = "Please Enter \"FULL\" Path And Filename: ";
const std::string com_port = "What Comport Will You Be Using: ";
const std::string routines = "What Comm Routines Will You Be Using: ";
const std::string baud = "Locked Baud Rate (0=None): ";
const std::string bbs_name = "What Is Your BBS Name: ";
const std::string first_name = "What Is The Sysop's First Name: ";
const std::string last_name = "What Is The Sysop's Last Name: ";
const std::string line_mode = "What Mode Will You Be Running FS In: ";
const std::string choice = "Your Choice: ";
const std::string notice = "Invalid number! Press any key...";

// A row as the terminal shows it, without its trailing blanks.
std::string row_of(const std::string& prompt, const std::string& field = "") {
    const std::string text = prompt + field;
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// One run of a program in a folder of its own.
struct Session {
    explicit Session(const std::string& program = fsinit, std::vector<std::string> arguments = {})
        : run(program, arguments, options(folder)) {}

    static testpc::RunOptions options(const Folder& folder) {
        testpc::RunOptions o;
        o.folder = folder.path();
        return o;
    }

    std::string screen() const {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += run.row(r) + "\n";
        return all;
    }
    std::string cursor_row() const { return run.row(run.cursor().first); }

    // Waits until the cursor stands on the row of a prompt: its field waits.
    bool at(const std::string& prompt) {
        return run.pump_until([&] { return cursor_row().starts_with(row_of(prompt)); });
    }
    void answer(const std::string& prompt, const std::string& keys) {
        ASSERT_TRUE(at(prompt)) << "waiting for " << prompt << "\n" << screen();
        run.send(keys);
    }
    // Escape alone, so that the terminal's reader cannot take it for the
    // start of a longer key.
    void escape(const std::string& prompt) {
        ASSERT_TRUE(at(prompt)) << "waiting for " << prompt << "\n" << screen();
        run.pump(150);
        run.send("\x1b");
        run.pump(150);
    }
    bool shows(const std::string& text) {
        return run.pump_until([&] { return run.shows(text); });
    }
    bool has(const std::string& name) const { return fs::exists(folder.path() + "/" + name); }
    std::vector<std::string> files() const { return testpc::names_in(folder.path()); }

    Folder folder;
    testpc::PtyRun run;
};

TEST(Fsinit, WrongNumbersAreRefusedAndTheAnswersReachTheFiles) {
    Session s;
    // The node count: 0 and a third digit are refused with the bell alone.
    ASSERT_TRUE(s.at(node_count)) << s.screen();
    int bells = s.run.bells();
    s.run.send("0\r");
    ASSERT_TRUE(s.run.pump_until([&] { return s.run.bells() > bells; }));
    EXPECT_EQ(s.cursor_row(), row_of(node_count, "0"));
    bells = s.run.bells();
    s.run.send("100");
    ASSERT_TRUE(s.run.pump_until([&] { return s.run.bells() > bells; }));
    EXPECT_EQ(s.cursor_row(), row_of(node_count, "10"));
    EXPECT_FALSE(s.run.shows(notice));
    s.run.send("\b\b1\r");

    s.answer(bbs_type, "5\r");
    s.answer(bbs_path, "c:\\wwiv\\chain.txt\r");
    // Ports 0 and 5: the notice, a key, and the field again as typed.
    s.answer(com_port, "0\r");
    for (const char* wrong : {"0", "5"}) {
        SCOPED_TRACE(wrong);
        ASSERT_TRUE(s.shows(notice)) << s.screen();
        EXPECT_EQ(s.run.row(8), notice);
        s.run.send("x");
        ASSERT_TRUE(s.at(com_port)) << s.screen();
        EXPECT_EQ(s.cursor_row(), row_of(com_port, wrong));
        s.run.send(std::string(wrong) == "0" ? "5\r" : "3\r");
    }
    s.answer(routines, "1\r");
    s.answer(baud, "38401\r");
    ASSERT_TRUE(s.shows(notice)) << s.screen();
    s.run.send("x");
    s.answer(baud, "38400\r");
    s.answer(bbs_name, "  my bbs  \r");
    s.answer(first_name, "  ann\r");
    s.answer(last_name, "mc donald\r");
    s.answer(line_mode, "1\r");

    ASSERT_TRUE(s.at(choice)) << s.screen();
    for (const char* line :
         {"[A] BBS Type         : (WWIV)", "[B] Com Port         : COM3",
          "[C] Comm Routines    : Internal", "[D] BBS Name         : my bbs",
          "[E] Sysops First Name: Ann", "[F] Sysops Last Name : Mc Donald",
          "[G] Line Mode        : EGA 43 / VGA 50 Line", "[H] Locked Baud Rate : 38400"})
        EXPECT_TRUE(s.run.shows(line)) << line << "\n" << s.screen();
    s.run.send("I\r");
    testpc::expect_clean_end(s.run);

    const SetupAnswers expected{.bbs_choice = 5,
                                .bbs_file = "c:\\wwiv\\chain.txt",
                                .com_port = 3,
                                .comm_routines = 1,
                                .locked_baud = 38400,
                                .bbs_name = "my bbs",
                                .sysop_first = "Ann",
                                .sysop_last = "Mc Donald",
                                .line_mode = 1};
    EXPECT_EQ(s.folder.read("STAKZ1.CFG"), setup::node_config_text(1, expected));
    EXPECT_EQ(s.folder.read("STAKZ1.BAT"), setup::sample_batch_text(1));
    EXPECT_EQ(s.files(), (std::vector<std::string>{"STAKZ1.BAT", "STAKZ1.CFG"}));
}

// Each node starts from the defaults, whatever the one before was given,
// and its pair of files is written once its "I" is typed.
TEST(Fsinit, ThreeNodesFromTheDefaultsWriteThreePairsOfFiles) {
    Session s;
    s.answer(node_count, "3\r");
    s.answer(bbs_type, "9\r");
    s.answer(bbs_path, "info.bbs\r");
    s.answer(com_port, "4\r");
    s.answer(routines, "1\r");
    s.answer(baud, "9600\r");
    s.answer(bbs_name, "Owl\r");
    s.answer(first_name, "ann\r");
    s.answer(last_name, "lee\r");
    s.answer(line_mode, "1\r");
    s.answer(choice, "I\r");

    for (int node = 2; node <= 3; ++node) {
        SCOPED_TRACE(node);
        ASSERT_TRUE(s.at(bbs_type)) << s.screen();
        const std::string n = std::to_string(node);
        EXPECT_TRUE(s.has("STAKZ" + std::to_string(node - 1) + ".CFG"));
        EXPECT_TRUE(s.has("STAKZ" + std::to_string(node - 1) + ".BAT"));
        EXPECT_FALSE(s.has("STAKZ" + n + ".CFG"));
        for (const auto& [prompt, start] :
             std::vector<std::pair<std::string, std::string>>{{bbs_type, "1"},
                                                              {bbs_path, ""},
                                                              {com_port, "1"},
                                                              {routines, "2"},
                                                              {baud, "0"},
                                                              {bbs_name, ""},
                                                              {first_name, ""},
                                                              {last_name, ""},
                                                              {line_mode, "2"}}) {
            ASSERT_TRUE(s.at(prompt)) << s.screen();
            EXPECT_EQ(s.cursor_row(), row_of(prompt, start));
            s.run.send("\r");
        }
        ASSERT_TRUE(s.at(choice)) << s.screen();
        for (const char* line : {"[A] BBS Type         : (QUICK/RA)", "[B] Com Port         : COM1",
                                 "[C] Comm Routines    : Fossil Driver",
                                 "[G] Line Mode        : 25 Lines", "[H] Locked Baud Rate : None"})
            EXPECT_TRUE(s.run.shows(line)) << line << "\n" << s.screen();
        s.run.send("I\r");
    }
    testpc::expect_clean_end(s.run);

    EXPECT_EQ(s.files(), (std::vector<std::string>{"STAKZ1.BAT", "STAKZ1.CFG", "STAKZ2.BAT",
                                                   "STAKZ2.CFG", "STAKZ3.BAT", "STAKZ3.CFG"}));
    for (std::int16_t node = 2; node <= 3; ++node) {
        const std::string n = std::to_string(node);
        EXPECT_EQ(s.folder.read("STAKZ" + n + ".CFG"), setup::node_config_text(node, {}));
        EXPECT_EQ(s.folder.read("STAKZ" + n + ".BAT"), setup::sample_batch_text(node));
    }
    EXPECT_NE(s.folder.read("STAKZ1.CFG").find("BBSTYPE PHOENIX\r\n"), std::string::npos);
}

// At "Your Choice: " lower case works as upper case; J, a digit, an empty
// answer and Escape ask again. Each letter asks its question again, and A
// asks the BBS type alone: the path stays as first given.
TEST(Fsinit, TheSummaryAsksEachQuestionAgain) {
    Session s;
    s.answer(node_count, "\r");
    s.answer(bbs_type, "\r");
    s.answer(bbs_path, "e:\\ra\\dorinfo1.def\r");
    for (const std::string& prompt :
         {com_port, routines, baud, bbs_name, first_name, last_name, line_mode})
        s.answer(prompt, "\r");

    s.answer(choice, "J\r5\r\r");
    s.escape(choice);
    s.run.send("!\r");
    ASSERT_TRUE(s.at(choice)) << s.screen();
    EXPECT_TRUE(s.run.running());
    EXPECT_TRUE(s.run.shows("[I] Don't Change Anything - Quit And Save"));

    const struct {
        const char* letter;
        std::string prompt;
        const char* keys;
        const char* shown;
    } changes[] = {
        {"a", bbs_type, "9\r", "[A] BBS Type         : (PHOENIX)"},
        {"b", com_port, "2\r", "[B] Com Port         : COM2"},
        {"c", routines, "1\r", "[C] Comm Routines    : Internal"},
        {"d", bbs_name, "my bbs\r", "[D] BBS Name         : my bbs"},
        {"e", first_name, "o'NEIL\r", "[E] Sysops First Name: O'neil"},
        {"f", last_name, "3rd x\r", "[F] Sysops Last Name : 3Rd X"},
        {"g", line_mode, "1\r", "[G] Line Mode        : EGA 43 / VGA 50 Line"},
        {"h", baud, "19200\r", "[H] Locked Baud Rate : 19200"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.letter);
        s.answer(choice, std::string(c.letter) + "\r");
        s.answer(c.prompt, c.keys);
        ASSERT_TRUE(s.shows(c.shown)) << s.screen();
        ASSERT_TRUE(s.at(choice)) << s.screen();
    }
    s.run.send("i\r");
    testpc::expect_clean_end(s.run);

    const SetupAnswers expected{.bbs_choice = 9,
                                .bbs_file = "e:\\ra\\dorinfo1.def",
                                .com_port = 2,
                                .comm_routines = 1,
                                .locked_baud = 19200,
                                .bbs_name = "my bbs",
                                .sysop_first = "O'neil",
                                .sysop_last = "3Rd X",
                                .line_mode = 1};
    EXPECT_EQ(s.folder.read("STAKZ1.CFG"), setup::node_config_text(1, expected));
}

TEST(Fsinit, EscapeAtNodeTwosLastNameKeepsNodeOnesFilesAndWritesNothingMore) {
    Session s;
    s.answer(node_count, "2\r");
    s.run.send(std::string(9, '\r') + "I\r" + std::string(7, '\r'));
    ASSERT_TRUE(s.run.pump_until([&] { return s.has("STAKZ1.BAT"); }));
    s.escape(last_name);
    testpc::expect_clean_end(s.run);
    EXPECT_TRUE(s.run.shows("Escape Pressed, QUI_INIT: Aborted!")) << s.screen();
    EXPECT_EQ(s.files(), (std::vector<std::string>{"STAKZ1.BAT", "STAKZ1.CFG"}));
}

// The left button is Enter and the right one Escape while a field of a
// window or a name is edited; the terminal reports the mouse only then.
TEST(Fsinit, MouseButtonsAreEnterAndEscapeInTheFields) {
    Session s;
    s.answer(node_count, "2\r");
    auto with_mouse = [&](const std::string& prompt, const std::string& typed, int button) {
        ASSERT_TRUE(s.at(prompt)) << s.screen();
        ASSERT_TRUE(s.run.pump_until([&] { return s.run.mouse_reports(); })) << prompt;
        if (!typed.empty()) {
            s.run.send(typed);
            ASSERT_TRUE(s.run.pump_until([&] { return s.cursor_row() == row_of(prompt, typed); }));
        }
        s.run.click(3, 10, button);
        ASSERT_TRUE(s.run.pump_until([&] { return !s.cursor_row().starts_with(row_of(prompt)); }))
            << prompt << "\n"
            << s.screen();
    };
    with_mouse(bbs_type, "5", 1);
    ASSERT_TRUE(s.at(bbs_path));
    EXPECT_FALSE(s.run.mouse_reports()) << "the path takes no clicks";
    s.run.send("chain.txt\r");
    with_mouse(com_port, "", 1);
    with_mouse(routines, "", 1);
    with_mouse(baud, "", 1);
    with_mouse(bbs_name, "my bbs", 1);
    with_mouse(first_name, "  ann", 1);
    with_mouse(last_name, "", 1);
    with_mouse(line_mode, "", 1);
    ASSERT_TRUE(s.at(choice));
    s.run.pump(100);
    EXPECT_FALSE(s.run.mouse_reports()) << "the summary takes no clicks";
    s.run.send("I\r");
    with_mouse(bbs_type, "", 3);
    testpc::expect_clean_end(s.run);
    EXPECT_TRUE(s.run.shows("Escape Pressed, QUI_INIT: Aborted!")) << s.screen();

    SetupAnswers expected;  // the defaults but for what was typed
    expected.bbs_choice = 5;
    expected.bbs_file = "chain.txt";
    expected.bbs_name = "my bbs";
    expected.sysop_first = "Ann";
    EXPECT_EQ(s.folder.read("STAKZ1.CFG"), setup::node_config_text(1, expected));
    EXPECT_EQ(s.files(), (std::vector<std::string>{"STAKZ1.BAT", "STAKZ1.CFG"}));
}

// A signal while a field takes clicks: the terminal is given back with its
// mouse reports off, by the exit chain (SIGTERM) or by the crash handler.
TEST(Fsinit, ASignalWhileTheMouseReportsEndsWithTheMouseOff) {
    for (const int signal : {SIGTERM, SIGSEGV}) {
        SCOPED_TRACE(signal);
        Session s;
        s.answer(node_count, "\r");
        ASSERT_TRUE(s.at(bbs_type)) << s.screen();
        ASSERT_TRUE(s.run.pump_until([&] { return s.run.mouse_reports(); }));
        kill(s.run.pid(), signal);
        const int status = s.run.wait_end();
        ASSERT_NE(status, -1);
        if (signal == SIGTERM) {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        }
        EXPECT_EQ(testpc::stty_g(s.run.modes_now()), testpc::stty_g(s.run.modes_before()));
        EXPECT_FALSE(s.run.alternate_screen());
        EXPECT_TRUE(s.run.cursor_visible());
        EXPECT_FALSE(s.run.mouse_reports());
        EXPECT_EQ(s.files(), std::vector<std::string>{});
    }
}

TEST(Fsinit, AWindowThatCannotBeOpenedEndsWithTheOutOfMemoryReport) {
    // Six question windows can be made; the summary's cannot.
    Session s(short_memory, {"6"});
    s.answer(node_count, "\r");
    s.run.send(std::string(9, '\r'));
    testpc::expect_clean_end(s.run);
    EXPECT_TRUE(s.run.shows("QUI_INIT: Run-time Error In The Setup Program")) << s.screen();
    EXPECT_TRUE(s.run.shows("Error Message: Out Of Memory")) << s.screen();
    EXPECT_EQ(s.files(), std::vector<std::string>{});
}

// A changed copy warns and ends with 0; a configuration that cannot be
// written ends with its run-time error. The terminal is restored after
// both.
TEST(Fsinit, ACopyThatFailsItsCheckAndAFileThatCannotBeWrittenEndTheRun) {
    {
        Folder folder;
        const std::string copy = folder.path() + "/fsinit";
        fs::copy_file(fsinit, copy);
        testpc::flip_byte(copy, 1000);
        testpc::PtyRun run(copy, {}, Session::options(folder));
        testpc::expect_clean_end(run);
        EXPECT_TRUE(run.shows("Please Wait One Moment!"));
        EXPECT_TRUE(run.shows("*** WARNING *** Program's CRC is invalid."));
        EXPECT_TRUE(run.shows("This program may have been infected by a virus!"));
        EXPECT_FALSE(run.shows(node_count));
    }
    {
        Session s;
        fs::create_directory(s.folder.path() + "/STAKZ1.CFG");
        s.answer(node_count, "\r");
        s.run.send(std::string(9, '\r') + "I\r");
        const int status = s.run.wait_end();
        ASSERT_NE(status, -1) << s.screen();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 5);
        EXPECT_TRUE(s.run.shows("Runtime error 5")) << s.screen();
        EXPECT_EQ(testpc::stty_g(s.run.modes_now()), testpc::stty_g(s.run.modes_before()));
        EXPECT_FALSE(s.run.alternate_screen());
        EXPECT_TRUE(s.run.cursor_visible());
        EXPECT_FALSE(s.run.mouse_reports());
        EXPECT_EQ(s.files(), std::vector<std::string>{"STAKZ1.CFG"});
    }
}

// Without the sysop's terminal nobody could answer: FSINIT says so on
// standard error and ends with 1 instead of waiting for ever.
TEST(Fsinit, WithoutATerminalItSaysSoAndEndsWithOne) {
    for (const bool stdin_is_pty : {false, true}) {
        SCOPED_TRACE(stdin_is_pty ? "stdout elsewhere" : "stdin elsewhere");
        Folder folder;
        testpc::RunOptions options = Session::options(folder);
        options.stdin_is_pty = stdin_is_pty;
        options.stdout_is_pty = !stdin_is_pty;
        options.stderr_path = folder.path() + "/stderr";
        testpc::PtyRun run(fsinit, {}, options);
        const int status = run.wait_end(5000);
        ASSERT_NE(status, -1) << "fsinit did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(folder.read("stderr"),
                  "fsinit: the setup program needs a terminal on standard input and output\n");
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()),
                  1);
    }
}

// What FSINIT wrote for a GAP node, with the drop file where its path
// says, is what FLIPSTK started as the batch file starts it reads: the
// caller of the drop file reaches the game.
TEST(Fsinit, FlipstkStartedAsTheBatchFileSaysReadsTheChosenBBSsDropFile) {
    Session s;
    s.answer(node_count, "\r");
    s.answer(bbs_type, "6\r");
    s.answer(bbs_path, "door.sys\r");
    for (const std::string& prompt :
         {com_port, routines, baud, bbs_name, first_name, last_name, line_mode})
        s.answer(prompt, "\r");
    s.answer(choice, "I\r");
    testpc::expect_clean_end(s.run);
    ASSERT_NE(s.folder.read("STAKZ1.BAT").find("FLIPSTK 1\r\n"), std::string::npos);

    // A local call: the drop file's line speed is 0.
    s.folder.put("DOOR.SYS", testpc::fixture("DOOR.SYS").set(2, "0").bytes());
    testpc::PtyRun door(flipstk, {"1"}, Session::options(s.folder));
    for (const auto& [shown, keys] :
         {std::pair{"Press [Any Key] To Continue:", "x"}, {"Would you like instructions", "N"}}) {
        ASSERT_TRUE(door.pump_until([&] { return door.shows(shown); })) << shown;
        door.send(keys);
    }
    ASSERT_TRUE(door.pump_until([&] { return door.shows("Players Current Stats"); }));
    EXPECT_TRUE(door.shows("Name         : Anna Carter"));
    door.send("x");
    ASSERT_TRUE(door.pump_until([&] { return door.shows("or enter your bet:"); }));
    door.send("Q\r");
    ASSERT_TRUE(door.pump_until([&] { return door.shows("Total Winnings"); }));
    door.send("x");
    testpc::expect_clean_end(door);
}

}  // namespace
