// The two readers of PCBOARD.SYS: the PCBoard 12 and 14 records field by
// field, the Microsoft binary numbers, the stops, the system files a real
// BBS wrote, and whole starts through the door's start-up.
#include "door/pcboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/startup.h"
#include "door/state.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "tests/support/drop_files.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using door::state;
using testpc::expect_caller;
using testpc::mbf;
using testpc::pcboard12;
using testpc::pcboard14;
using testpc::SystemFile;
using testpc::TestPc;
using Caller = testpc::ExpectedCaller;
using testpc::word;

// Fixture for both readers. read() and run() give the outcome in two parts: whether the reader
// came back, and the exit code in `code`. The readers take their input from and leave their
// results in the global door::state, so a test that goes through a table resets that state itself
// before each row.
class PcboardTest : public ::testing::Test {
  protected:
    void SetUp() override { testpc::reset_flipstk(); }

    // Runs a reader on the bytes as PCBOARD.SYS; true when it returned, the
    // exit code in `code`.
    bool read(void (*reader)(), const std::string& bytes) {
        pc_.put_file("PCBOARD.SYS", bytes);
        // The reader takes its path from the state, so the name is set here at each call; a test
        // can reset the state between rows and the reader still finds its file.
        state.bbs_file = "PCBOARD.SYS";
        return run(reader);
    }
    // Runs the reader as a program on the test PC. A reader that halts leaves the lambda before
    // the flag is set, so false means it stopped the door. The exit code alone can't tell this,
    // since some stops end with code 0.
    bool run(void (*reader)()) {
        bool returned = false;
        code = pc_.run([&] {
            reader();
            returned = true;
        });
        return returned;
    }

    TestPc pc_;
    int code = -1;
};

// ---------------------------------------------------------------------------
// The numbers

TEST(MbfSingle, DecodesExponentMantissaAndSign) {
    // The bytes are stored with the low mantissa byte first and the exponent last. The top bit of
    // the third byte is the sign, in the place of a leading mantissa 1 that is implied. 00 00 16
    // 8A: exponent 0x8A is 138, less 129 gives 2^9 = 512; mantissa 1 + 0x16/128 = 1.171875; the
    // product is 600.
    struct {
        std::uint8_t bytes[4];
        double value;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x00}, 0.0},
        {{0x12, 0x34, 0x56, 0x00}, 0.0},  // exponent 0 is 0 whatever the mantissa
        {{0x00, 0x00, 0x00, 0x81}, 1.0},
        {{0x00, 0x00, 0x00, 0x80}, 0.5},
        {{0x00, 0x00, 0x80, 0x81}, -1.0},
        {{0x00, 0x00, 0x16, 0x8A}, 600.0},
        {{0x00, 0x00, 0x61, 0x8C}, 3600.0},
        {{0x00, 0xC0, 0x28, 0x91}, 86400.0},
        {{0x01, 0x00, 0x00, 0x81}, 1.0 + 1.0 / 8388608.0},
        {{0xFF, 0xFF, 0x7F, 0xFF}, std::ldexp(2.0 - 1.0 / 8388608.0, 126)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Exact comparison is right here: a 24-bit mantissa and this exponent range fit in a
        // double without rounding.
        EXPECT_EQ(door::decode_mbf_single(c.bytes), c.value);
    }
}

// ---------------------------------------------------------------------------
// PCBoard 12

TEST_F(PcboardTest, Pcboard12ReadsTheRecord) {
    // The expected port is the one set here, so the reader has to leave com_port as it found it.
    state.com_port = 3;
    // Starts from the opposite of the expected value: the reader must clear the flag for a remote
    // speed, not just leave it alone.
    state.local_mode = true;
    EXPECT_TRUE(read(door::read_pcboard12, pcboard12().bytes));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 2400,
                   .com = 3,
                   .time = 30,
                   .ansi = true,
                   .local = false});
}

// Each row changes a good record in one place or a few and names in `expect` only the fields it is
// about. In the time rows A lies at offset 72, B at 76 and C at 80. Fractions are dropped before
// the sum: 29.5 and 60.75 count as 29 + 60 = 89 seconds, which rounds to 1 minute, while the
// unrounded 90.25 would give 2. The result is held to 0..255: 30000 seconds are 500 minutes and
// become 255.
TEST_F(PcboardTest, Pcboard12Fields) {
    struct {
        const char* what;
        SystemFile file;
        Caller expect;
    } cases[] = {
        {"last name loses its blanks",
         pcboard12().put(14, "ANNA B CARTER"),
         {.first = "Anna", .last = "Bcarter"}},
        {"single name",
         SystemFile(pcboard12()).put(14, std::string("CHER") + std::string(21, ' ')),
         {.first = "Cher", .last = ""}},
        {"NUL ends the first name",
         pcboard12().put(14, std::string("ANNA\0CARTER\0\0", 13)),
         {.first = "Anna", .last = "Carter"}},
        {"25 bytes, no gap",
         pcboard12().put(14, "ABCDEFGHIJKLMNOPQRSTUVWXY"),
         {.first = "Abcdefghijklmnopqrstuvwxy", .last = ""}},
        {"speed 1", pcboard12().put(10, "1"), {.baud = 1200, .local = false}},
        {"speed 4", pcboard12().put(10, "4"), {.baud = 4800, .local = false}},
        {"speed 9", pcboard12().put(10, "9"), {.baud = 9600, .local = false}},
        {"speed L", pcboard12().put(10, "L"), {.baud = 300, .local = true}},
        {"speed 3", pcboard12().put(10, "3"), {.baud = 300, .local = false}},
        {"speed blank", pcboard12().put(10, " "), {.baud = 300, .local = false}},
        {"graphics 1", pcboard12().put(57, "1"), {.ansi = false}},
        {"graphics blank", pcboard12().put(57, " "), {.ansi = false}},
        // Minutes := round((B - (C - A)) / 60), halves away from zero.
        {"no time used",
         pcboard12().put(72, mbf(0)).put(76, mbf(3600)).put(80, mbf(0)),
         {.time = 60}},
        {"89 seconds", pcboard12().put(72, mbf(0)).put(76, mbf(89)).put(80, mbf(0)), {.time = 1}},
        {"90 seconds", pcboard12().put(72, mbf(0)).put(76, mbf(90)).put(80, mbf(0)), {.time = 2}},
        {"whole seconds before use",
         pcboard12().put(72, mbf(29.5)).put(76, mbf(60.75)).put(80, mbf(0)),
         {.time = 1}},
        {"a negative A",
         pcboard12().put(72, mbf(-600)).put(76, mbf(3600)).put(80, mbf(0)),
         {.time = 50}},
        {"above 255 minutes",
         pcboard12().put(72, mbf(0)).put(76, mbf(30000)).put(80, mbf(0)),
         {.time = 255}},
        // More used than allowed: no time left rather than 246 minutes.
        {"more used than allowed",
         pcboard12().put(72, mbf(0)).put(76, mbf(600)).put(80, mbf(1200)),
         {.time = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the reset, a value left by the row before could satisfy this row even if the
        // reader never set the field.
        door::reset_state();
        EXPECT_TRUE(read(door::read_pcboard12, c.file.bytes));
        expect_caller(c.expect);
    }
}

// ---------------------------------------------------------------------------
// PCBoard 14

TEST_F(PcboardTest, Pcboard14ReadsTheRecordAndShowsItsThreeLines) {
    // Puts the cursor on row 2 and leaves a mark on row 1, so the checks below show both that the
    // screen is kept and where the reader's lines begin.
    pc::screen.write_line("earlier text");
    EXPECT_TRUE(read(door::read_pcboard14, pcboard14().bytes));
    expect_caller({.first = "Anna",
                   .last = "Carter",
                   .baud = 2400,
                   .com = 2,
                   .time = 45,
                   .ansi = true,
                   .local = false});
    EXPECT_EQ(TestPc::row(1), "earlier text") << "the screen is not cleared";
    // The record's own digit stands on the left, the port the door will use on the right. They
    // differ when the speed can't be read.
    EXPECT_EQ(TestPc::row(2), "Port:2 - 2");
    EXPECT_EQ(TestPc::row(3), "Baud:2400 - 2400 Err:0");
    // Shows the allowed minutes before the used ones are taken off: 60 here, while the caller is
    // left with 45.
    EXPECT_EQ(TestPc::row(4), "Max Time:60");
}

// The speed field is five bytes at offset 18. The line shows its first four bytes, then the number
// read from the field, then the position of the first byte that stopped the conversion, or 0. A
// blank or NUL in the fifth byte does no harm, so "2400 " reads as 2400, but "300  " already fails
// at its fourth.
TEST_F(PcboardTest, Pcboard14Speeds) {
    struct {
        std::string speed;
        std::string shown;  // the second of the three lines
        // What the state keeps, which is not always the number shown: 120 is kept as 1200 and 240
        // as 2400.
        int baud, com;
    } cases[] = {
        {"2400 ", "Baud:2400 - 2400 Err:0", 2400, 2},
        {"28800", "Baud:2880 - 28800 Err:0", 28800, 2},
        {std::string("9600\0", 5), "Baud:9600 - 9600 Err:0", 9600, 2},
        {" 2400", "Baud: 240 - 2400 Err:0", 2400, 2},
        // Three digits stop at the fourth byte: no speed, no port, a local call.
        {"300  ", "Baud:300  - 0 Err:4", 0, 0},
        {"Local", "Baud:Loca - 0 Err:1", 0, 0},
        {"0120 ", "Baud:0120 - 120 Err:0", 1200, 2},
        {"00240", "Baud:0024 - 240 Err:0", 2400, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        door::reset_state();
        // The rows are checked by number from the top, so the lines of the row before must be
        // gone.
        pc::screen.clear_window();
        EXPECT_TRUE(read(door::read_pcboard14, pcboard14().put(18, c.speed).bytes));
        EXPECT_EQ(TestPc::row(1), "Port:2 - " + std::to_string(c.com));
        EXPECT_EQ(TestPc::row(2), c.shown);
        // The speed decides whether the call is local: it is local just when the speed came out as
        // 0.
        expect_caller({.baud = c.baud, .com = c.com, .local = c.baud == 0});
    }
}

// The first name comes from its own field at offset 25, the last name from the full name at 84,
// after its first blank or whole when it has none. Time is the word at 109 minus the word at 54:
// 45 - (-10) = 55. Unlike the PCBoard 12 reader, this one lets the result go below zero: 10 - 20
// stays -10. A port of 0 does not make the call local.
TEST_F(PcboardTest, Pcboard14Fields) {
    struct {
        const char* what;
        SystemFile file;
        Caller expect;
    } cases[] = {
        {"graphics N", pcboard14().put(11, "N"), {.ansi = false}},
        {"graphics 7", pcboard14().put(11, "7"), {.ansi = false}},
        {"graphics y", pcboard14().put(11, "y"), {.ansi = false}},
        {"graphics blank", pcboard14().put(11, " "), {.ansi = false}},
        {"M 45, U -10", pcboard14().put(54, word(-10)).put(109, word(45)), {.time = 55}},
        {"M 10, U 20", pcboard14().put(54, word(20)).put(109, word(10)), {.time = -10}},
        {"last name after the first blank",
         pcboard14().put(84, "MARY ANN SMITH"),
         {.last = "Ann Smith"}},
        {"single name",
         pcboard14().put(84, std::string("CHER") + std::string(21, ' ')),
         {.last = ""}},
        {"full name without a blank",
         pcboard14().put(84, "ABCDEFGHIJKLMNOPQRSTUVWXY"),
         {.last = "Abcdefghijklmnopqrstuvwxy"}},
        {"first name padded with NULs",
         pcboard14().put(25, std::string("aNNA\0\0\0\0", 8)),
         {.first = "Anna"}},
        {"port 0 with a speed",
         pcboard14().put(125, "0"),
         {.baud = 2400, .com = 0, .local = false}},
        {"port not a digit", pcboard14().put(125, "X"), {.com = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door::reset_state();
        EXPECT_TRUE(read(door::read_pcboard14, c.file.bytes));
        expect_caller(c.expect);
    }
}

// ---------------------------------------------------------------------------
// Stops

TEST_F(PcboardTest, TheStopsAndTheirMessages) {
    // Must outlive the loop, since two rows open it. They name it in lower case, and the messages
    // are expected to repeat the path as the state spells it.
    const testpc::UnopenableFile held("SOCKET.SYS");
    struct {
        const char* what;
        void (*reader)();
        std::string path;
        std::string message;
        // Whether the stop clears the screen before its message, which also settles the row the
        // message lands on.
        bool cleared;
    } cases[] = {
        {"12 missing", door::read_pcboard12, "C:\\PCB\\PCBOARD.SYS",
         "Can't read system file C:\\PCB\\PCBOARD.SYS", false},
        {"12 unopenable", door::read_pcboard12, "socket.sys", "Can't read system file socket.sys",
         false},
        {"14 missing", door::read_pcboard14, "C:\\PCB\\PCBOARD.SYS",
         "Cannot Open C:\\PCB\\PCBOARD.SYS", true},
        {"14 unopenable", door::read_pcboard14, "socket.sys",
         "...Unable to open socket.sys file...", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        door::reset_state();
        pc::screen.clear_window();
        pc::screen.write_line("earlier text");
        // Set after the reset and followed by run(), not read(), which would create a PCBOARD.SYS
        // and put its name in place of this path.
        state.bbs_file = c.path;

        EXPECT_FALSE(run(c.reader));

        EXPECT_EQ(code, 0);
        const int row = c.cleared ? 1 : 2;
        EXPECT_EQ(TestPc::row(row), c.message);
        // Checks both ways: the earlier text must be gone after a clearing stop and still there
        // after the others.
        EXPECT_EQ(TestPc::row(1) == "earlier text", !c.cleared);
    }
}

TEST_F(PcboardTest, AFileShorterThanARecordIsARunTimeErrorNamingIt) {
    for (void (*reader)() : {door::read_pcboard12, door::read_pcboard14}) {
        door::reset_state();
        pc::screen.clear_window();
        // One byte short of a full record, the closest failing length. The PCBoard 14 bytes serve
        // both readers, because the length stops them whatever the layout.
        EXPECT_FALSE(read(reader, pcboard14().bytes.substr(0, 127)));
        EXPECT_EQ(code, 100);
        EXPECT_EQ(TestPc::row(1), "The system file PCBOARD.SYS is shorter than 128 bytes.");
        EXPECT_EQ(TestPc::row(2), "Runtime error 100");
    }
}

TEST_F(PcboardTest, BytesAfterTheRecordAreNotRead) {
    // The 128 bytes are a minimum, not an exact length: a longer file is accepted and its tail
    // changes nothing.
    EXPECT_TRUE(read(door::read_pcboard14, pcboard14().bytes + std::string(16, '\x01')));
    expect_caller({.first = "Anna", .time = 45});
}

// ---------------------------------------------------------------------------
// The system files a real BBS wrote, read in place

std::optional<fs::path> real_files() {
    const fs::path folder = fs::path(TESTDATA_DIR) / "dropfiles";
    // An empty setting is refused first, because the joined path would then be a plain "dropfiles"
    // looked up in the working directory.
    if (std::string_view(TESTDATA_DIR).empty() || !fs::is_directory(folder)) return std::nullopt;
    // Makes the path absolute. canonical() throws on a path that does not exist, so it comes after
    // the directory check.
    return fs::canonical(folder);
}

// The PCBoard 14 reader on the files a BBS wrote: its minutes are the
// allowed minus the used ones, and its port is the record's digit.
TEST_F(PcboardTest, RealSystemFilesReadInPlace) {
    const std::optional<fs::path> folder = real_files();
    if (!folder) GTEST_SKIP() << "the real drop files are not on this machine";
    struct {
        std::string folder;
        std::string baud_line;
        Caller expect;
    } cases[] = {
        {"synchronet-remote",
         "Baud:2880 - 28800 Err:0",
         {.first = "Joe",
          .last = "Sample",
          .baud = 28800,
          .com = 1,
          .time = 55,
          .ansi = true,
          .local = false}},
        {"synchronet-local",
         "Baud:Loca - 0 Err:1",
         {.first = "Joe",
          .last = "Sample",
          .baud = 0,
          .com = 0,
          .time = 55,
          .ansi = true,
          .local = true}},
        {"synchronet-remote-noansi-native",
         "Baud:2880 - 28800 Err:0",
         {.first = "Joe",
          .last = "Sample",
          .baud = 28800,
          .com = 1,
          .time = 55,
          .ansi = false,
          .local = false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        door::reset_state();
        pc::screen.clear_window();
        // Points the reader at the file where it lies, so run() is used and nothing is copied to
        // the test PC.
        state.bbs_file = (*folder / c.folder / "PCBOARD.SYS").string();
        EXPECT_TRUE(run(door::read_pcboard14));
        expect_caller(c.expect);
        EXPECT_EQ(TestPc::row(2), c.baud_line);
        // 45 minutes allowed with 55 left means that these records hold -10 as the used minutes.
        EXPECT_EQ(TestPc::row(3), "Max Time:45");
    }
}

// ---------------------------------------------------------------------------
// Whole starts

TEST_F(PcboardTest, WholeStartsOfBothLayouts) {
    // The configuration's MAXTIME of 20 caps the record's time: 30 and 45 minutes both become 20,
    // while the local rows have 10 left and keep it. In the second PCB14 row that is 25 allowed
    // less 15 used.
    struct {
        std::string type;
        SystemFile file;
        int port;  // the 0-based line, -1 for a local call
        Caller expect;
    } cases[] = {
        {"PCB12",
         pcboard12(),
         0,
         {.first = "Anna",
          .last = "Carter",
          .baud = 2400,
          .com = 1,
          .time = 20,
          .ansi = true,
          .local = false}},
        {"PCB12",
         pcboard12().put(10, "L").put(76, mbf(2400)),
         -1,
         {.baud = 300, .com = 1, .time = 10, .local = true}},
        {"PCB14",
         pcboard14(),
         1,
         {.first = "Anna",
          .last = "Carter",
          .baud = 2400,
          .com = 2,
          .time = 20,
          .ansi = true,
          .local = false}},
        {"PCB14",
         pcboard14().put(18, "Local").put(109, word(25)),
         -1,
         {.baud = 0, .com = 0, .time = 10, .local = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + (c.port < 0 ? " local" : " remote"));
        door::reset_state();
        pc_.put_file("PCBOARD.SYS", c.file.bytes);
        // BBSTYPE picks the reader. BBSFILE is in lower case although the file was put in
        // capitals, so the start also depends on names being matched without regard to case.
        pc_.put_file("STAKZ1.CFG",
                     "BBSTYPE " + c.type + "\r\nBBSFILE pcboard.sys\r\nMAXTIME 20\r\n");
        // A line is attached only for a remote row, and before the start, so that the door finds
        // it. -1 marks a row with no far end to check.
        const int far = c.port >= 0 ? pc_.attach_line(c.port) : -1;
        pc::set_command_line({"1"});
        bool line_up = false;

        EXPECT_EQ(pc_.run([&] {
            door::door_startup("STAKZ1.CFG");
            // Copied while the door is still running, because the exit chain at the end of the run
            // can take the line down before the checks below.
            line_up = state.line_up;
        }),
                  0);

        expect_caller(c.expect);
        EXPECT_EQ(line_up, c.port >= 0);
        EXPECT_TRUE(state.stacking_allowed);
        if (far >= 0) {
            EXPECT_EQ(state.line_port, c.port);
            // The whole of what the caller received: the escape sequences for white on black and
            // nothing more, so none of the local messages went over the line.
            EXPECT_EQ(pc_.line_received(far), "\x1b[0;37m\x1b[40m");
        }
    }
}

}  // namespace
