// The readers of the text drop files: each reader over its lines, its
// stops, the files real BBS packages wrote, and whole starts through the
// door's start-up for each BBS type.
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "door/startup.h"
#include "door/state.h"
#include "pc/com/line_device.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "tests/support/drop_files.h"
#include "tests/support/environment.h"
#include "tests/support/far_end.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using door::state;
using testpc::DropFile;
using testpc::expect_caller;
using testpc::fixture;
using testpc::TestPc;
using Caller = testpc::ExpectedCaller;

// ---------------------------------------------------------------------------
// Fixtures

// A line of a fixture replaced, and what the reader makes of it.
struct LineCase {
    // Counted from 1: the DOOR.SYS cases give 1 for the port line, the first of the file.
    std::size_t line;
    std::string text;
    // A case pins just the fields it names. {.com = 4} says nothing about the names or the time,
    // which the rest of the fixture still fills in.
    Caller expect;
};

// The folder of the real drop files, when this machine has it.
std::optional<fs::path> real_files() {
    // TESTDATA_DIR is a macro, not a variable, so the folder is fixed when the test is built and
    // not looked up at run time.
    const fs::path folder = fs::path(TESTDATA_DIR) / "dropfiles";
    // The empty check comes first because an empty macro would leave the relative path
    // "dropfiles", and a folder of that name in the current directory would then be taken for the
    // real one.
    if (std::string_view(TESTDATA_DIR).empty() || !fs::is_directory(folder)) return std::nullopt;
    // Absolute and with links resolved, so the paths built on it do not depend on the directory
    // the test runs in.
    return fs::canonical(folder);
}

// Shared frame of the reader tests. A reader takes its path from the global state.bbs_file and
// leaves its result in the global state, which expect_caller then checks. That state outlives a
// single read, so a test with several cases has to call door::reset_state() before each of them.
class DropFileTest : public ::testing::Test {
  protected:
    // GTPATH goes because read_gt_power searches that folder before it turns to bbs_file. A value
    // left in the developer's own environment would send the GT-Power tests to some other file.
    void SetUp() override {
        testpc::reset_flipstk();
        testpc::unset_environment("GTPATH");
    }
    // The environment belongs to the process and not to the fixture object, so a GTPATH set by one
    // test would otherwise still be there for the next.
    void TearDown() override { testpc::unset_environment("GTPATH"); }

    // Runs a reader on the file as bbs_file; true when it returned (a stop
    // ends the program instead) and the exit code in `code`.
    bool read(void (*reader)(), const std::string& bytes, const std::string& name = "DROP.TXT") {
        // The file has to be on the test PC before the reader runs, and bbs_file has to name it.
        // Under the default name nothing depends on what a BBS would have called the file, as the
        // reader is handed over directly.
        pc_.put_file(name, bytes);
        state.bbs_file = name;
        return run(reader);
    }
    // The exit code alone cannot tell a stop from a normal return, since the stops also end with
    // 0. The flag can: a stop leaves the lambda before `returned` is set, so the result stays
    // false.
    bool run(void (*reader)()) {
        bool returned = false;
        code = pc_.run([&] {
            reader();
            returned = true;
        });
        return returned;
    }

    // Runs a table of one-line changes. Each case starts from a fresh copy of the named fixture,
    // so changes do not add up, and whatever it expects beyond its own line comes from the
    // untouched rest of the file.
    void read_cases(void (*reader)(), const std::string& fixture_name,
                    const std::vector<LineCase>& cases) {
        for (const LineCase& c : cases) {
            // All cases fail on the same source line, so the trace carries the line number and
            // text that tell them apart.
            SCOPED_TRACE("line " + std::to_string(c.line) + " \"" + c.text + "\"");
            // Without the reset, a field that a reader leaves alone would keep the value of the
            // case before, and a wrong result could pass.
            door::reset_state();
            EXPECT_TRUE(read(reader, fixture(fixture_name).set(c.line, c.text).bytes()));
            expect_caller(c.expect);
        }
    }

    // GoogleTest builds a new fixture object for each test, so files and attached lines start
    // afresh there. Within one test they stay from case to case.
    TestPc pc_;
    // Exit code of the latest run. It starts at -1 so that a test which reads it without a run
    // does not see the 0 of a good end.
    int code = -1;
};

// ---------------------------------------------------------------------------
// DORINFOx.DEF

TEST_F(DropFileTest, DorinfoReadsItsLinesAndTheNodeFromTheCommandLine) {
    // The node is not among the lines read_dorinfo uses. It comes from the first command line
    // argument, which therefore has to be set before the read.
    pc::set_command_line({"3"});
    EXPECT_TRUE(read(door::read_dorinfo, fixture("DORINFO1.DEF").bytes()));
    expect_caller({.first = "ANNA",
                   .last = "CARTER",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false,
                   .node = 3});
}

TEST_F(DropFileTest, DorinfoNodeIsTheFirstParameterAsANumber) {
    // The node keeps one byte of the number: 260 - 256 = 4. A missing argument and one that is no
    // number both give 0 and do not stop the reader.
    struct {
        std::vector<std::string> arguments;
        int node;
    } cases[] = {{{"12"}, 12}, {{"260"}, 4}, {{}, 0}, {{"x"}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        door::reset_state();
        pc::set_command_line(c.arguments);
        EXPECT_TRUE(read(door::read_dorinfo, fixture("DORINFO1.DEF").bytes()));
        EXPECT_EQ(state.node, c.node);
    }
}

// The place of "BAUD" decides where the speed ends. In "2400 baud" it starts at character 6, so
// characters 1 to 4 are read. In "19200BAUD" it also starts at 6, which leaves "1920", and in
// "2BAUD" nothing is left. Without the word, as in "57600", the speed is 0. A speed of 0 is what
// makes the call local; the port number has no say in it.
TEST_F(DropFileTest, DorinfoLines) {
    // Numbers here must fill the whole line apart from blanks around them, so "45 minutes" gives
    // 0. The graphics line counts when its number is above 0, which is why "2" turns ANSI on and
    // "-1" does not. The long name keeps 26 letters and 4 digits. With the escape byte gone, "[2J"
    // uses three of the 30 places and one digit is left.
    read_cases(door::read_dorinfo, "DORINFO1.DEF",
               {
                   // The port is the 4th character; COM0 with a speed is remote.
                   {4, "COM0", {.baud = 2400, .com = 0, .local = false}},
                   {4, "COM4", {.com = 4}},
                   {4, "COM", {.com = 0}},
                   {4, "", {.com = 0}},
                   // The speed ends two characters before "BAUD", in any case.
                   {5, "2400 baud,N,8,1", {.baud = 2400, .local = false}},
                   {5, "38400 BAUD,N,8,1", {.baud = 38400, .local = false}},
                   {5, " 9600 BAUD,N,8,1", {.baud = 9600, .local = false}},
                   {5, "19200BAUD", {.baud = 1920, .local = false}},
                   {5, "0 BAUD-R,N,8,1", {.baud = 0, .local = true}},
                   {5, "2BAUD", {.baud = 0, .local = true}},
                   {5, "LOCAL", {.baud = 0, .local = true}},
                   {5, "57600", {.baud = 0, .local = true}},
                   {7,
                    "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                    {.first = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}},
                   {8, "", {.first = "ANNA", .last = ""}},
                   // Control bytes go before the name is cut to its 30.
                   {7,
                    "\x1b[2JABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                    {.first = "[2JABCDEFGHIJKLMNOPQRSTUVWXYZ0"}},
                   {10, "0", {.ansi = false}},
                   {10, "2", {.ansi = true}},
                   {10, "-1", {.ansi = false}},
                   {10, "Y", {.ansi = false}},
                   {12, " 45  ", {.time = 45}},
                   {12, "200", {.time = 200}},
                   {12, "-5", {.time = -5}},
                   {12, "45 minutes", {.time = 0}},
               });
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

TEST_F(DropFileTest, WwivReadsItsLines) {
    // No command line is set here: CHAIN.TXT is checked without a node, unlike DORINFO.
    EXPECT_TRUE(read(door::read_wwiv, fixture("CHAIN.TXT").bytes()));
    expect_caller({.first = "ANNA",
                   .last = "CARTER",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

// The name splits at its first blank and the rest is kept as it stands, so two blanks leave one at
// the front of the last name. ANSI is off just for the exact text "0"; "00" and an empty line
// leave it on.
TEST_F(DropFileTest, WwivLines) {
    // Worked times: 89 / 60 = 1.48 gives 1, 90 / 60 = 1.5 gives 2 and 2259.58 / 60 = 37.66 gives
    // 38. For -90 the result is -2, so below zero a half moves away from zero. The port keeps one
    // byte, 258 - 256 = 2. Any speed text that is no number reads as 0 and so makes the call
    // local.
    read_cases(door::read_wwiv, "CHAIN.TXT",
               {
                   {3, "MARK S. ATKINSON", {.first = "MARK", .last = "S. ATKINSON"}},
                   {3, "CHER", {.first = "CHER", .last = ""}},
                   {3, "ANNA  CARTER", {.first = "ANNA", .last = " CARTER"}},
                   {14, "0", {.ansi = false}},
                   {14, "00", {.ansi = true}},
                   {14, "", {.ansi = true}},
                   // Seconds, rounded to the nearest minute, halves up.
                   {16, "89", {.time = 1}},
                   {16, "90", {.time = 2}},
                   {16, "29.9", {.time = 0}},
                   {16, "   2259.58", {.time = 38}},
                   {16, "1.5E3", {.time = 25}},
                   {16, "-90", {.time = -2}},
                   {16, "12000", {.time = 200}},
                   {16, "", {.time = 0}},
                   {16, "2700 s", {.time = 0}},
                   {20, "KB", {.baud = 0, .local = true}},
                   {20, "0", {.baud = 0, .local = true}},
                   {20, "FAST", {.baud = 0, .local = true}},
                   {20, "9600", {.baud = 9600, .local = false}},
                   {21, "1", {.com = 1}},
                   {21, "258", {.com = 2}},
                   {21, "", {.com = 0}},
               });
}

// ---------------------------------------------------------------------------
// INFO.BBS

TEST_F(DropFileTest, PhoenixReadsItsLines) {
    // The name keeps the letter case of the file; the reader does not change it.
    EXPECT_TRUE(read(door::read_phoenix, fixture("INFO.BBS").bytes()));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

TEST_F(DropFileTest, PhoenixLines) {
    read_cases(door::read_phoenix, "INFO.BBS",
               {
                   {1, "Mary Ann Smith", {.first = "Mary", .last = "Ann Smith"}},
                   {1, "Cher", {.first = "Cher", .last = ""}},
                   {1, " Anna", {.first = "", .last = "Anna"}},
                   {2, "", {.baud = 0, .local = false}},
                   {3, "4", {.com = 4}},
                   {5, "true", {.local = true}},
                   {5, "TRUE", {.local = true}},
                   {5, "TRUE ", {.local = false}},
                   {5, "YES", {.local = false}},
                   {7, "abc", {.time = 0}},
                   {8, "true", {.ansi = true}},
                   {8, "FALSE", {.ansi = false}},
               });
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

TEST_F(DropFileTest, WildcatReadsItsLines) {
    EXPECT_TRUE(read(door::read_wildcat, fixture("CALLINFO.BBS").bytes()));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

TEST_F(DropFileTest, WildcatLines) {
    read_cases(door::read_wildcat, "CALLINFO.BBS",
               {
                   {2, "1", {.baud = 300}},
                   {2, "2", {.baud = 1200}},
                   {2, "3", {.baud = 9600}},
                   {2, "4", {.baud = 19200}},
                   {2, "5", {.baud = 38400, .local = false}},
                   {2, "6", {.baud = 0, .local = false}},  // local only from line 28
                   {2, "12", {.baud = 300}},
                   {2, "", {.baud = 0}},
                   {5, "120", {.time = 120}},
                   {6, "color", {.ansi = true}},
                   {6, "MONO", {.ansi = false}},
                   {28, "local", {.local = true}},
                   {28, "LOCAL ", {.local = false}},
                   {29, "COM0", {.com = 0}},
                   {29, "COM", {.com = 0}},
               });
}

// ---------------------------------------------------------------------------
// DOOR.SYS

TEST_F(DropFileTest, GapReadsItsLines) {
    // The speed decides here whether the call is local, as with DORINFO and CHAIN.TXT; the port
    // does not.
    EXPECT_TRUE(read(door::read_gap, fixture("DOOR.SYS").bytes()));
    expect_caller({.first = "ANNA",
                   .last = "CARTER",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

TEST_F(DropFileTest, GapLines) {
    read_cases(door::read_gap, "DOOR.SYS",
               {
                   {1, "COM1:", {.com = 1}},
                   {1, "COM0:", {.baud = 2400, .com = 0, .local = false}},
                   {1, "COM4", {.com = 4}},
                   {1, "CO", {.com = 0}},
                   {2, "0", {.baud = 0, .local = true}},
                   {2, "38400", {.baud = 38400, .local = false}},
                   {10, "ANNA B CARTER", {.first = "ANNA", .last = "B"}},
                   {10, "CHER", {.first = "CHER", .last = ""}},
                   {19, "32756", {.time = 32756}},
                   {20, "G", {.ansi = true}},
                   {20, "7E", {.ansi = false}},
                   {20, "gr", {.ansi = false}},
                   {20, "", {.ansi = false}},
               });
}

// The handle is looked for behind COM0 alone: with "COM2:STDIO" the port stays 2 and no device is
// set. A handle that is accepted moves the call to port 1. SOCKET needs a number after it; without
// one the line counts as a plain COM0.
TEST_F(DropFileTest, GapLineOneMayNameTheCallersHandle) {
    read_cases(door::read_gap, "DOOR.SYS",
               {
                   {1, "COM0:STDIO", {.com = 1, .local = false, .device = "STDIO"}},
                   {1, "com0:stdio", {.com = 1, .device = "STDIO"}},
                   {1, "COM0:SOCKET12", {.com = 1, .device = "TELNET FD 12"}},
                   {1, "COM0:SOCKET", {.com = 0, .device = ""}},
                   {1, "COM0:SOCKETx", {.com = 0, .device = ""}},
                   {1, "COM2:STDIO", {.com = 2, .device = ""}},
               });
    // A handle makes the call a remote one whatever the speed.
    door::reset_state();
    EXPECT_TRUE(
        read(door::read_gap, fixture("DOOR.SYS").set(1, "COM0:SOCKET9").set(2, "0").bytes()));
    expect_caller({.baud = 0, .com = 1, .local = false, .device = "TELNET FD 9"});
}

// ---------------------------------------------------------------------------
// DOOR32.SYS

TEST_F(DropFileTest, Door32ReadsItsLines) {
    EXPECT_TRUE(read(door::read_door32, fixture("DOOR32.SYS").bytes()));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 38400,
                   .com = 1,
                   .time = 45,
                   .ansi = true,
                   .local = false,
                   .node = 3,
                   .device = "TELNET FD 5"});
}

TEST_F(DropFileTest, Door32Lines) {
    // 115200 does not fit the 16-bit speed and is held at 65535 instead of wrapping round to
    // 49664. With the name line empty, AC is taken from elsewhere in the fixture, so the caller
    // still has a first name.
    read_cases(door::read_door32, "DOOR32.SYS",
               {
                   {1, "0", {.local = true, .device = ""}},
                   {1, "1", {.local = false, .device = "FD 5"}},
                   {1, "3", {.local = true, .device = ""}},
                   {2, "-1", {.local = false, .device = "STDIO"}},
                   {3, "115200", {.baud = 65535}},
                   {3, "x", {.baud = 0, .local = false}},
                   {6, "Anna B Carter", {.first = "Anna", .last = "B Carter"}},
                   {6, "", {.first = "AC", .last = ""}},
                   {10, "0", {.ansi = false}},
                   {10, "4", {.ansi = true}},
                   {11, "12", {.node = 12}},
               });
}

TEST_F(DropFileTest, Door32ConfiguredDeviceWinsOverALocalCallOnly) {
    // In the first row the file says local, and the configured device turns the call into a remote
    // one. In the second, handle -1 names no descriptor and the configured text stays. In the
    // third, the file names descriptor 8, which replaces the configured STDIO.
    struct {
        std::string type, handle, device;
        bool local;
    } cases[] = {
        {"0", "0", "STDIO", false},
        {"2", "-1", "TELNET STDIO", false},
        {"2", "8", "TELNET FD 8", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.handle);
        door::reset_state();
        // Set between the reset and the read, because read_door32 weighs the configured device
        // against the file while it runs.
        state.com_device = "STDIO";
        // Handle -1 gives plain "STDIO" when no device is configured. The configured text has to
        // differ from that, or the row could not show which of the two was kept.
        if (c.type == "2" && c.handle == "-1") state.com_device = "TELNET STDIO";
        EXPECT_TRUE(
            read(door::read_door32, fixture("DOOR32.SYS").set(1, c.type).set(2, c.handle).bytes()));
        expect_caller({.local = c.local, .device = c.device});
    }
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

TEST_F(DropFileTest, SpitfireReadsItsLines) {
    // Names come out with capitals at the start of each word whatever the file holds, which sets
    // this reader apart from the others.
    EXPECT_TRUE(read(door::read_spitfire, fixture("SFDOORS.DAT").bytes()));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

// A word starts after a blank and nowhere else, so the N in "o'NEIL" becomes small. Blanks around
// the name and between first and last name are dropped, but not those inside the last name. "VAN
// DER BERG" is 12 characters and 20 blanks follow, so the cut at 30 falls before "JR", and the 18
// blanks that remain are trimmed.
TEST_F(DropFileTest, SpitfireLines) {
    // Numbers are read from the front and end at the first character that does not fit: "2 COM" is
    // port 2 and " 45 minutes" is 45, where the DORINFO reader would give 0. ANSI needs a capital
    // T, so "true" leaves it off.
    read_cases(door::read_spitfire, "SFDOORS.DAT",
               {
                   {2, "  MARY   ANN SMITH\t ", {.first = "Mary", .last = "Ann Smith"}},
                   {2, "o'NEIL", {.first = "O'neil", .last = ""}},
                   // The last name's 30 bytes end in blanks, which go.
                   {2,
                    "ANNA VAN DER BERG" + std::string(20, ' ') + "JR",
                    {.first = "Anna", .last = "Van Der Berg"}},
                   {5, "0", {.baud = 0, .local = true}},
                   {6, "  3", {.com = 3}},
                   {6, "2 COM", {.com = 2}},
                   {6, "x", {.com = 0}},
                   {7, " 45 minutes", {.time = 45}},
                   {7, "-3", {.time = -3}},
                   {10, "T", {.ansi = true}},
                   {10, "FALSE", {.ansi = false}},
                   {10, "true", {.ansi = false}},
               });
}

// ---------------------------------------------------------------------------
// GTUSER.BBS

TEST_F(DropFileTest, GtPowerTakesTheWordsOfTheFirstLineAndTheTimeSinceTheLogon) {
    // The time left is worked out from the clock, so the clock must be set before the read.
    pc_.clock.set({1991, 1, 12}, {14, 45, 0, 0});
    EXPECT_TRUE(read(door::read_gt_power, fixture("GTUSER.BBS").bytes()));
    expect_caller({.first = "ANNA",
                   .last = "CARTER",
                   .baud = 2400,
                   .com = 1,
                   .time = 45,
                   .ansi = true,
                   .local = false});
}

TEST_F(DropFileTest, GtPowerLines) {
    // The line is split into words and has ten of them with a first and a last name. The speed
    // word is cut at its comma, if it has one. The last words are the allowance in minutes, the
    // logon date and the logon time, and the time left is the allowance less the minutes since the
    // logon.
    struct {
        std::string line;
        // Time of day at which the file is read. From 22:00 to 23:59 is 119 minutes, and 90 - 119
        // = -29: the result may go below zero and is not held at 0. From 23:50 to 00:05 the
        // difference wraps over midnight to 15 minutes.
        pc::TimeOfDay now;
        // The two extreme allowances can be followed by hand: -2147483647 has the low 16 bits 1,
        // and 1 - 15 = -14; 2147483647 has all of them set, which is -1 as a signed word, and -1 -
        // 15 = -16.
        Caller expect;
    } cases[] = {
        {"7 ANNA CARTER 50 2400,N,8,1 ANSI 25 60 01-12-91 14:30", {14, 30, 0, 0}, {.time = 60}},
        // Nine words: a single name, and the word before the speed is ignored.
        {"7 CHER 50 9600,N,8,1 ANSI 25 60 01-12-91 14:30",
         {14, 45, 0, 0},
         {.first = "CHER", .last = "", .baud = 9600, .time = 45, .ansi = true}},
        {"7 ANNA CARTER 50 19200 NONE 25 60 01-12-91 14:30",
         {14, 45, 0, 0},
         {.baud = 19200, .ansi = false}},
        {"7 ANNA CARTER 50 2400,N,8,1 ansi 25 60 01-12-91 14:30", {14, 45, 0, 0}, {.ansi = false}},
        // The speed is strict: a text that is no number keeps where it stopped.
        {"7 ANNA CARTER 50 LOCAL,N,8,1 ANSI 25 60 01-12-91 14:30",
         {14, 45, 0, 0},
         {.baud = 1, .local = false}},
        // Logon 23:50 read at 00:05: 15 minutes used.
        {"7 ANNA CARTER 50 2400 ANSI 25 60 01-12-91 23:50", {0, 5, 0, 0}, {.time = 45}},
        {"7 ANNA CARTER 50 2400 ANSI 25 60 01-12-91 9:05", {9, 35, 0, 0}, {.time = 30}},
        // A logon in the hour after midnight is minutes ago, not a day.
        {"7 ANNA CARTER 50 2400 ANSI 25 60 01-12-91 0:10", {0, 20, 0, 0}, {.time = 50}},
        {"7 ANNA CARTER 50 2400 ANSI 25 60 01-12-91 00:10", {1, 0, 0, 0}, {.time = 10}},
        {"7 ANNA CARTER 50 2400 ANSI 25 90 01-12-91 22:00", {23, 59, 0, 0}, {.time = -29}},
        // The allowance's low 16 bits less the minutes used, even where the
        // difference leaves the 32-bit range (-2147483662 here).
        {"7 ANNA CARTER 50 2400 ANSI 25 -2147483647 01-12-91 14:30", {14, 45, 0, 0}, {.time = -14}},
        {"7 ANNA CARTER 50 2400 ANSI 25 2147483647 01-12-91 14:30", {14, 45, 0, 0}, {.time = -16}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        door::reset_state();
        // The date stays the same in every case, even where the call runs past midnight: the
        // minutes used come from the times of day.
        pc_.clock.set({1991, 1, 12}, c.now);
        // The line is written out directly, not through a fixture, and a second one follows to
        // show that the reader stops after the first.
        EXPECT_TRUE(read(door::read_gt_power, c.line + "\r\nsecond line ignored\r\n"));
        expect_caller(c.expect);
    }
}

TEST_F(DropFileTest, GtPowerLooksInTheGtpathFolderFirst) {
    pc_.clock.set({1991, 1, 12}, {14, 45, 0, 0});
    fs::create_directories(fs::path(pc_.folder()) / "gt/node1");
    // The folder and file are in small letters on disk while GTPATH below names them in capitals
    // with a backslash, so this also covers the way a DOS path is matched to the host's files.
    pc_.put_file("gt/node1/gtuser.bbs", "7 BOB BAKER 50 9600 ANSI 25 60 01-12-91 14:30\r\n");
    testpc::set_environment("GTPATH", "GT\\NODE1");
    // Both files exist at this point, one in the GTPATH folder and one at bbs_file. Getting BOB
    // and 9600 shows that the first of them was used.
    EXPECT_TRUE(read(door::read_gt_power, fixture("GTUSER.BBS").bytes()));
    expect_caller({.first = "BOB", .last = "BAKER", .baud = 9600});

    door::reset_state();
    // The GTPATH folder does not hold the file now, and the reader goes on to bbs_file instead of
    // stopping.
    testpc::set_environment("GTPATH", "ELSEWHERE");
    EXPECT_TRUE(read(door::read_gt_power, fixture("GTUSER.BBS").bytes()));
    expect_caller({.first = "ANNA", .last = "CARTER", .baud = 2400});
}

// ---------------------------------------------------------------------------
// Short files and line ends

TEST_F(DropFileTest, LinesMissingAtTheEndReadAsEmpty) {
    struct {
        void (*reader)();
        std::string fixture;
        std::size_t keep;
        Caller expect;
    } cases[] = {
        {door::read_dorinfo,
         "DORINFO1.DEF",
         6,
         {.first = "", .last = "", .baud = 2400, .com = 2, .time = 0, .ansi = false}},
        {door::read_dorinfo, "DORINFO1.DEF", 3, {.baud = 0, .com = 0, .local = true}},
        {door::read_wwiv,
         "CHAIN.TXT",
         15,
         {.first = "ANNA", .baud = 0, .com = 0, .time = 0, .ansi = true, .local = true}},
        {door::read_phoenix,
         "INFO.BBS",
         0,
         {.first = "", .last = "", .baud = 0, .time = 0, .ansi = false, .local = false}},
        {door::read_wildcat,
         "CALLINFO.BBS",
         27,
         {.first = "Anna", .com = 0, .time = 45, .local = false}},
        {door::read_gap,
         "DOOR.SYS",
         18,
         {.first = "ANNA", .baud = 2400, .time = 0, .ansi = false, .local = false}},
        {door::read_spitfire,
         "SFDOORS.DAT",
         4,
         {.first = "Anna", .baud = 0, .com = 0, .time = 0, .ansi = false, .local = true}},
        // The speed is strict: an empty word keeps the position 1.
        {door::read_gt_power,
         "GTUSER.BBS",
         0,
         {.first = "", .last = "", .baud = 1, .ansi = false, .local = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture + " of " + std::to_string(c.keep) + " lines");
        door::reset_state();
        // Even a file with no lines at all is read to the end. Readers stop for a file they cannot
        // find or open, not for a short one.
        EXPECT_TRUE(read(c.reader, fixture(c.fixture).keep(c.keep).bytes()));
        expect_caller(c.expect);
    }
}

TEST_F(DropFileTest, LinesMayEndWithLineFeedsAlone) {
    DropFile file = fixture("DOOR.SYS");
    // The other tests leave the fixture's own line ends in place. Here the same 52-column-free
    // text is joined by bare line feeds, and the result must not change.
    file.line_end = "\n";
    EXPECT_TRUE(read(door::read_gap, file.bytes()));
    expect_caller(
        {.first = "ANNA", .last = "CARTER", .baud = 2400, .com = 2, .time = 45, .ansi = true});
}

// ---------------------------------------------------------------------------
// Stops

TEST_F(DropFileTest, EachReaderStopsWithItsMessageOnAClearedScreen) {
    struct {
        const char* what;
        void (*reader)();
        // Text shown when no file is found at the path. It is kept apart from the next field
        // because DORINFO, WWIV and Wildcat word the two failures differently.
        std::string missing;
        std::string unopenable;
    } cases[] = {
        {"DORINFO", door::read_dorinfo, "Cannot find ", "Can't open "},
        {"WWIV", door::read_wwiv, "Cannot Find ", "Error Accessing "},
        {"Phoenix", door::read_phoenix, "Cannot find ", "Cannot find "},
        {"Wildcat", door::read_wildcat, "Cannot Find !", "Error Accessing "},
        {"GAP", door::read_gap, "Error Accessing !", "Error Accessing !"},
        {"Spitfire", door::read_spitfire, "Error Accessing !", "Error Accessing !"},
        {"GT-Power", door::read_gt_power, "Unable to Access ", "Unable to Access "},
    };
    // The message with the path as configured in place of the blank before
    // an ending "!" or at the end.
    auto message = [](std::string text, const std::string& path) {
        // "Cannot Find !" with the path X.DEF becomes "Cannot Find X.DEF!". back() needs a text
        // that is not empty, which holds for each text in the table.
        if (text.back() == '!') return text.substr(0, text.size() - 1) + path + "!";
        return text + path;
    };
    // Lives until the end of the test, since every reader tries this path in its second round.
    const testpc::UnopenableFile held("SOCKET.DEF");
    for (const auto& c : cases) {
        for (bool missing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (missing ? " missing" : " unopenable"));
            door::reset_state();
            pc::screen.clear_window();
            // Row 10 is well away from the message on row 1, so this text disappears only if the
            // reader clears the screen and does not merely write over its top row.
            pc::screen.write_at(10, 1, "earlier text", 0x07);
            // Mixed and small letters are used on purpose: the message must show the path just as
            // it was configured, not in the form used to find the file.
            state.bbs_file = missing ? "NODE1\\Missing.DEF" : "socket.def";

            // False means that the reader ended the program and did not come back to the lambda.
            EXPECT_FALSE(run(c.reader));

            // A stop is an orderly end, so the exit code is 0 as after a normal run.
            EXPECT_EQ(code, 0);
            const std::string path = state.bbs_file.str();
            EXPECT_EQ(TestPc::row(1), message(missing ? c.missing : c.unopenable, path));
            EXPECT_EQ(TestPc::row(10), "") << "the screen was cleared first";
        }
    }
}

TEST_F(DropFileTest, GtPowerPutsTheCursorOnTheMessageAfterItsStop) {
    state.bbs_file = "C:\\GT\\GTUSER.BBS";
    EXPECT_FALSE(run(door::read_gt_power));
    EXPECT_EQ(TestPc::row(1), "Unable to Access C:\\GT\\GTUSER.BBS");
    EXPECT_EQ(pc::screen.screen_cursor_row(), 1);
    // Column 5 lies within the text on row 1 and not behind its last character, so the cursor is
    // where a separate move put it and not where writing the message left it.
    EXPECT_EQ(pc::screen.screen_cursor_column(), 5);
}

// ---------------------------------------------------------------------------
// The files real BBS packages wrote, read in place

struct RealCase {
    std::string file;  // under the real files' folder
    // The DORINFO cases need it for the node. It is empty for the other formats; DOOR32.SYS
    // carries its node in the file.
    std::vector<std::string> arguments;
    Caller expect;
};

// Picks the reader from the file name alone, without the folder. A new row in real_cases needs a
// name known here, because the null pointer for an unknown one would be called by run().
void (*reader_for(const std::string& file))() {
    const std::string name = fs::path(file).filename().string();
    // A test for the beginning only, as the character after DORINFO varies with the node:
    // DORINFO3.DEF, DORINFOa.DEF.
    if (name.rfind("DORINFO", 0) == 0) return door::read_dorinfo;
    if (name == "CHAIN.TXT") return door::read_wwiv;
    if (name == "CALLINFO.BBS") return door::read_wildcat;
    if (name == "DOOR.SYS") return door::read_gap;
    if (name == "SFDOORS.DAT") return door::read_spitfire;
    // The comparison is case-sensitive, and the packages write this name in both forms.
    if (name == "DOOR32.SYS" || name == "door32.sys") return door::read_door32;
    return nullptr;
}

// What each reader makes of the real files. Where that is not what the
// package meant (a speed line without "BAUD", a local call written with a
// speed), the reader's own rule holds.
const RealCase real_cases[] = {
    // DORINFO
    {"enigma-node3/DORINFO3.DEF",
     {"3"},
     {.first = "Joe",
      .last = "Joe",
      .baud = 0,
      .com = 1,
      .time = 546,
      .ansi = true,
      .local = true,
      .node = 3}},
    {"enigma-node11/DORINFOa.DEF",
     {"11"},
     {.first = "NightHawk",
      .last = "NightHawk",
      .baud = 0,
      .com = 1,
      .time = 546,
      .ansi = true,
      .local = true,
      .node = 11}},
    {"repo-UnaClocker-Jezebel/DORINFO1.DEF",
     {"1"},
     {.first = "Jason",
      .last = "Kessler",
      .baud = 38400,
      .com = 2,
      .time = 60,
      .ansi = true,
      .local = false,
      .node = 1}},
    {"repo-verta1878-OpenOLMS/DORINFO1.DEF",
     {"1"},
     {.first = "PETE",
      .last = "ROCCA",
      .baud = 0,
      .com = 0,
      .time = 599,
      .ansi = true,
      .local = true}},
    {"synchronet-remote/DORINFO2.DEF",
     {"2"},
     {.first = "JOE",
      .last = "SAMPLE",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false,
      .node = 2}},
    {"synchronet-local/DORINFO2.DEF",
     {"2"},
     {.first = "JOE",
      .last = "SAMPLE",
      .baud = 38400,
      .com = 0,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-remote-noansi-native/DORINFO2.DEF",
     {"2"},
     {.first = "JOE",
      .last = "SAMPLE",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = false,
      .local = false}},
    // CHAIN.TXT
    {"repo-Reynolds-Beta-Dominion/CHAIN.TXT",
     {},
     {.first = "MARK",
      .last = "S. ATKINSON",
      .baud = 2400,
      .com = 1,
      .time = 38,
      .ansi = true,
      .local = false}},
    {"synchronet-remote/CHAIN.TXT",
     {},
     {.first = "JOSEPH",
      .last = "SAMPLE",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-local/CHAIN.TXT",
     {},
     {.first = "JOSEPH",
      .last = "SAMPLE",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-remote-noansi-native/CHAIN.TXT",
     {},
     {.baud = 38400, .time = 45, .ansi = false, .local = false}},
    // CALLINFO.BBS
    {"synchronet-remote/CALLINFO.BBS",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 0,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-local/CALLINFO.BBS",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = true}},
    {"synchronet-remote-noansi-native/CALLINFO.BBS",
     {},
     {.baud = 0, .com = 2, .time = 45, .ansi = false, .local = false}},
    {"transcribed-icy_board-wildcat/CALLINFO.BBS",
     {},
     {.first = "Jim",
      .last = "Harrer",
      .baud = 38400,
      .com = 0,
      .time = 120,
      .ansi = false,
      .local = true}},
    // DOOR.SYS
    {"enigma-node3/DOOR.SYS",
     {},
     {.first = "Joseph",
      .last = "Sample",
      .baud = 57600,
      .com = 1,
      .time = 256,
      .ansi = true,
      .local = false}},
    {"enigma-node11/DOOR.SYS",
     {},
     {.first = "NightHawk",
      .last = "",
      .baud = 57600,
      .com = 1,
      .time = 256,
      .ansi = true,
      .local = false}},
    {"repo-ademko-EDandD/DOOR.SYS",
     {},
     {.first = "John",
      .last = "Stephenson",
      .baud = 0,
      .com = 0,
      .time = 1440,
      .ansi = true,
      .local = true}},
    {"repo-castellotti-cycon-odyssey/DOOR.SYS",
     {},
     {.first = "CORPORAL",
      .last = "CLEGG",
      .baud = 0,
      .com = 0,
      .time = 32756,
      .ansi = true,
      .local = true}},
    {"repo-dextercf-demoscene/DOOR.SYS",
     {},
     {.first = "Dexter",
      .last = "Cellfish",
      .baud = 38400,
      .com = 1,
      .time = 999,
      .ansi = true,
      .local = false}},
    {"repo-slatteryjim-roo/DOOR.SYS",
     {},
     {.first = "Frank",
      .last = "Boyd",
      .baud = 19200,
      .com = 4,
      .time = 998,
      .ansi = true,
      .local = false}},
    {"repo-stevet11-space-ace/DOOR.SYS",
     {},
     {.first = "BEAN",
      .last = "ZILLA",
      .baud = 38400,
      .com = 0,
      .time = 452,
      .ansi = true,
      .local = false}},
    {"repo-verta1878-OpenOLMS/DOOR.SYS",
     {},
     {.first = "Pete",
      .last = "Rocca",
      .baud = 0,
      .com = 0,
      .time = 599,
      .ansi = true,
      .local = true}},
    {"synchronet-remote/DOOR.SYS",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-remote-gap31/DOOR.SYS",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-local/DOOR.SYS",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 0,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-local-gap31/DOOR.SYS",
     {},
     {.baud = 38400, .com = 0, .time = 45, .ansi = true, .local = false}},
    {"synchronet-remote-noansi-native/DOOR.SYS",
     {},
     {.first = "Joe", .baud = 38400, .com = 2, .time = 45, .ansi = false, .local = false}},
    {"synchronet-remote-noansi-native-gap31/DOOR.SYS",
     {},
     {.baud = 38400, .com = 2, .time = 45, .ansi = false, .local = false}},
    // SFDOORS.DAT
    {"synchronet-remote/SFDOORS.DAT",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-local/SFDOORS.DAT",
     {},
     {.first = "Joe",
      .last = "Sample",
      .baud = 38400,
      .com = 2,
      .time = 45,
      .ansi = true,
      .local = false}},
    {"synchronet-remote-noansi-native/SFDOORS.DAT",
     {},
     {.baud = 38400, .com = 2, .time = 45, .ansi = false, .local = false}},
    // DOOR32.SYS. A handle of -1 (packages that run the door with the
    // caller on its standard input and output) gives STDIO; a speed past
    // 65535 the largest speed word.
    {"synchronet-remote/DOOR32.SYS",
     {},
     {.first = "Joseph",
      .last = "Sample",
      .baud = 38400,
      .com = 1,
      .time = 45,
      .ansi = true,
      .local = false,
      .node = 2,
      .device = "TELNET FD 5"}},
    {"synchronet-remote-noansi-native/DOOR32.SYS",
     {},
     {.first = "Joseph",
      .last = "Sample",
      .baud = 38400,
      .time = 45,
      .ansi = false,
      .local = false,
      .node = 2,
      .device = "TELNET FD 5"}},
    {"synchronet-local/DOOR32.SYS",
     {},
     {.first = "Joseph",
      .last = "Sample",
      .baud = 38400,
      .time = 45,
      .ansi = true,
      .local = false,
      .node = 2,
      .device = "STDIO"}},
    {"enigma-node3/door32.sys",
     {},
     {.first = "Joseph",
      .last = "Sample",
      .baud = 65535,
      .time = 546,
      .ansi = true,
      .local = false,
      .node = 3,
      .device = "STDIO"}},
    {"enigma-node11/door32.sys",
     {},
     {.first = "NightHawk",
      .last = "",
      .baud = 65535,
      .time = 546,
      .ansi = true,
      .local = false,
      .node = 11,
      .device = "STDIO"}},
    {"repo-greenm01-ec2game/door32.sys",
     {},
     {.first = "Mason",
      .last = "Green",
      .baud = 38400,
      .time = 90,
      .ansi = true,
      .local = false,
      .node = 0,
      .device = "TELNET FD 8"}},
    {"repo-robbiew-mg_advent/door32.sys",
     {},
     {.first = "Robbie",
      .last = "Whiting",
      .baud = 65535,
      .time = 90,
      .ansi = true,
      .local = true,
      .node = 1,
      .device = ""}},
    {"transcribed-icy_board-spitfire/SFDOORS.DAT",
     {},
     {.first = "Omni",
      .last = "Brain",
      .baud = 0,
      .com = 1,
      .time = 29,
      .ansi = false,
      .local = true}},
};

TEST_F(DropFileTest, RealDropFilesReadInPlace) {
    const std::optional<fs::path> folder = real_files();
    // The files are optional, so a machine without them reports the test as skipped and not as
    // failed.
    if (!folder) GTEST_SKIP() << "the real drop files are not on this machine";
    for (const RealCase& c : real_cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = *folder / c.file;
        // An ASSERT ends the test here. If the folder exists but a listed file does not, the
        // reader would only stop with its own message and hide the real cause.
        ASSERT_TRUE(fs::is_regular_file(path));
        door::reset_state();
        // Set for each case, even when it is empty, so that the node argument of a DORINFO case
        // does not carry over into the next one.
        pc::set_command_line(c.arguments);
        // The full path of the host goes straight into bbs_file, so the file is read where it lies
        // and is not copied to the test PC first.
        state.bbs_file = path.string();
        EXPECT_TRUE(run(reader_for(c.file)));
        expect_caller(c.expect);
    }
}

// ---------------------------------------------------------------------------
// Whole starts

class DropFileStartTest : public DropFileTest {
  protected:
    // Starts the door with a configuration naming the BBS type and file.
    int start(const std::string& type, const std::string& bbs_file,
              std::vector<std::string> arguments, const std::string& more = "") {
        // MAXTIME 40 is just below the 45 minutes the fixtures give, so a start that applies the
        // cap shows 40. `more` is added last, which lets a test follow this with a second MAXTIME
        // line.
        pc_.put_file("STAKZ1.CFG",
                     "BBSTYPE " + type + "\r\nBBSFILE " + bbs_file + "\r\nMAXTIME 40\r\n" + more);
        pc::set_command_line(std::move(arguments));
        return pc_.run([this] {
            door::door_startup("STAKZ1.CFG");
            // Copied inside the run, before the end of the program can change state.line_up. A
            // start that stops never gets here, and line_was_up then keeps the value it had, false
            // in a new test.
            line_was_up = state.line_up;
        });
    }

    // Compares whole rows, not parts of them. Rows count from 1, so 0 is free to mean that the
    // text is not on the screen.
    static int row_of(std::string_view text) {
        for (int r = 1; r <= pc::screen.rows(); ++r) {
            if (TestPc::row(r) == text) return r;
        }
        return 0;
    }

    bool line_was_up = false;
};

TEST_F(DropFileStartTest, EachTypeStartsTheCallerOfItsDropFile) {
    struct {
        std::string type;
        std::string fixture;
        int port;  // the 0-based line the call is on; -1 for a local call
        // Some readers leave the name as ANNA CARTER, so "Anna" in those rows shows that start-up
        // has put the capitals right after the read. The 45 minutes of each file are cut to the
        // configured 40.
        Caller expect;
    } cases[] = {
        {"RA",
         "DORINFO1.DEF",
         1,
         {.first = "Anna",
          .last = "Carter",
          .baud = 2400,
          .com = 2,
          .time = 40,
          .ansi = true,
          .local = false,
          .node = 7}},
        {"WWIV",
         "CHAIN.TXT",
         1,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 2, .time = 40, .ansi = true}},
        {"PHOENIX",
         "INFO.BBS",
         1,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 2, .time = 40, .ansi = true}},
        {"WILDCAT",
         "CALLINFO.BBS",
         1,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 2, .time = 40, .ansi = true}},
        {"GAP",
         "DOOR.SYS",
         1,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 2, .time = 40, .ansi = true}},
        {"SPITFIRE",
         "SFDOORS.DAT",
         1,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 2, .time = 40, .ansi = true}},
        {"GT",
         "GTUSER.BBS",
         0,
         {.first = "Anna", .last = "Carter", .baud = 2400, .com = 1, .time = 40, .ansi = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        door::reset_state();
        // Needed for the GT row, whose time left depends on the clock.
        pc_.clock.set({1991, 1, 12}, {14, 45, 0, 0});
        pc_.put_file(c.fixture, fixture(c.fixture).bytes());
        // Attached before the start, as start-up opens the line and sends to it at once.
        const int far = pc_.attach_line(c.port);

        // The argument 7 becomes the node in the RA row; the other rows make no claim about a
        // node.
        EXPECT_EQ(start(c.type, c.fixture, {"7"}), 0);

        expect_caller(c.expect);
        EXPECT_FALSE(state.local_mode);
        EXPECT_TRUE(line_was_up);
        EXPECT_EQ(state.line_port, c.port);
        EXPECT_TRUE(state.colour_codes);
        EXPECT_TRUE(state.stacking_allowed);
        EXPECT_EQ(TestPc::row(1), "Fossil Initialized, Setting Baud Rate.");
        // The caller receives the two colour sequences and nothing else. The Fossil message
        // checked above goes to the local screen alone.
        EXPECT_EQ(pc_.line_received(far), "\x1b[0;37m\x1b[40m");
    }
}

// DOOR32.SYS with the caller on a socket the BBS passed down, and DOOR.SYS
// naming the same socket: the line is a telnet line on that descriptor.
TEST_F(DropFileStartTest, AHandleFromTheDropFileCarriesTheCall) {
    struct {
        std::string type, file;
        // Each case holds its own copy, which the loop changes in place; the loop variable is
        // therefore a reference that is not const.
        DropFile drop;
    } cases[] = {
        {"DOOR32", "DOOR32.SYS", fixture("DOOR32.SYS")},
        {"GAP", "DOOR.SYS", fixture("DOOR.SYS")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        door::reset_state();
        pc::line_devices.close(0);
        // The pair has to exist before the drop file is written, because the number of its near
        // end goes into the file.
        const testpc::SocketPair line = testpc::socket_pair();
        if (c.type == "GAP") {
            c.drop.set(1, "COM0:SOCKET" + std::to_string(line.near_end));
        } else {
            c.drop.set(2, std::to_string(line.near_end));
        }
        pc_.put_file(c.file, c.drop.bytes());

        EXPECT_EQ(start(c.type, c.file, {"1"}), 0);

        expect_caller({.first = "Anna", .last = "Carter", .time = 40, .local = false});
        EXPECT_TRUE(line_was_up);
        EXPECT_EQ(state.line_port, 0);
        const std::string got = testpc::read_now(line.far_end);
        ASSERT_FALSE(got.empty());
        // The zero bytes are added as separate strings: inside the literal, the first one would
        // end the text when it is turned into a std::string. After the telnet bytes come the same
        // two colour sequences as on a serial line.
        EXPECT_EQ(got, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb" + std::string(1, '\0') +
                           "\xff\xfd" + std::string(1, '\0') + "\x1b[0;37m\x1b[40m");
        testpc::close_far(line.far_end);
    }
}

TEST_F(DropFileStartTest, ALocalCallFromTheDropFileOpensNoLine) {
    pc_.put_file("DOOR.SYS", fixture("DOOR.SYS").set(2, "0").set(20, "7E").bytes());
    EXPECT_EQ(start("GAP", "DOOR.SYS", {"1"}), 0);
    expect_caller(
        {.first = "Anna", .last = "Carter", .baud = 0, .time = 40, .ansi = false, .local = true});
    EXPECT_FALSE(line_was_up);
    EXPECT_FALSE(state.colour_codes);
    // Looked for on every row, since a local start may put other text on row 1.
    EXPECT_EQ(row_of("Fossil Initialized, Setting Baud Rate."), 0);
}

TEST_F(DropFileStartTest, TheCapIsASignedComparisonAndLeavesShorterTimes) {
    // The case -5 settles how the cap compares: taken as an unsigned word it would be 65531, above
    // 40, and would be cut to 40. As a signed number it is below the cap and stays. 40 itself is
    // not changed, and 39 is not raised.
    struct {
        std::string time;
        int allowed;
    } cases[] = {{"200", 40}, {"40", 40}, {"39", 39}, {"-5", -5}, {"32767", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        door::reset_state();
        // Speed 0 keeps the call local, so no line has to be attached for these starts.
        pc_.put_file("DOOR.SYS", fixture("DOOR.SYS").set(2, "0").set(19, c.time).bytes());
        EXPECT_EQ(start("GAP", "DOOR.SYS", {"1"}), 0);
        EXPECT_EQ(state.time_allowed, c.allowed);
    }
}

TEST_F(DropFileStartTest, MStartsWithoutReadingTheDropFile) {
    // The file is there and readable. Empty names below therefore mean that it was not read, and
    // not that it was missing.
    pc_.put_file("DOOR.SYS", fixture("DOOR.SYS").set(19, "200").bytes());
    const int far = pc_.attach_line(0);
    EXPECT_EQ(start("GAP", "DOOR.SYS", {"/M"}, "MAXTIME 300\r\n"), 0);
    expect_caller({.first = "", .last = "", .com = 1});
    EXPECT_TRUE(line_was_up);
    EXPECT_EQ(pc_.line_received(far), "\x1b[0;37m\x1b[40m");
}

TEST_F(DropFileStartTest, AnUpperCasedBbsFileOpensTheLowerCaseFile) {
    fs::create_directories(fs::path(pc_.folder()) / "node1");
    // "LOCAL" on the speed line has no "BAUD" in it, so the speed is 0 and the start needs no
    // line.
    pc_.put_file("node1/dorinfo1.def", fixture("DORINFO1.DEF").set(5, "LOCAL").bytes());
    // QBBS leads to the same DORINFO reader as RA, and the argument 1 again becomes the node.
    EXPECT_EQ(start("QBBS", "NODE1\\DORINFO1.DEF", {"1"}), 0);
    expect_caller({.first = "Anna", .last = "Carter", .local = true, .node = 1});
}

TEST_F(DropFileStartTest, AMissingDropFileStopsWithTheReadersMessage) {
    EXPECT_EQ(start("RA", "NODE1\\DORINFO1.DEF", {"1"}), 0);
    EXPECT_EQ(TestPc::row(1), "Cannot find NODE1\\DORINFO1.DEF");
    // The reader stops the program before start-up gets as far as opening a line.
    EXPECT_FALSE(line_was_up);
    // A completed start leaves this true, so false shows that the rest of start-up was not run.
    EXPECT_FALSE(state.stacking_allowed);
    EXPECT_EQ(pc_.clock.milliseconds(), 2000) << "the exit handler ran";
}

}  // namespace
