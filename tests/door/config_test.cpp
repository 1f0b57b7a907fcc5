// The configuration reader: every keyword and argument form, the lines it
// skips, the defaults it puts back, and the file test it makes.
#include "door/config.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/state.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using door::state;
using testpc::TestPc;

// Shared by the plain tests and, through a second base, by the three table-driven suites. Each
// test gets its own object.
class ConfigTest : public ::testing::Test {
  protected:
    // The settings are global, so without this reset a value set by one table row would still be
    // there for the next.
    void SetUp() override { testpc::reset_flipstk(); }

    // Writes the lines (each ended by CR LF) as STAKZ1.CFG and reads it.
    void read(std::string_view lines) {
        std::string file;
        std::size_t start = 0;
        // The loop stops at the end of the text, so a final line feed adds no extra line and an
        // empty text makes an empty file. An empty line in the middle still becomes a bare CR LF.
        while (start < lines.size()) {
            std::size_t end = lines.find('\n', start);
            // The last line needs no line feed; it then runs to the end of the text.
            if (end == lines.npos) end = lines.size();
            file.append(lines.substr(start, end - start)).append("\r\n");
            start = end + 1;
        }
        // The file is replaced on each call, so a test may read several texts in turn.
        pc_.put_file("STAKZ1.CFG", file);
        door::read_config("STAKZ1.CFG");
    }

    // Built before SetUp runs, as a member of the fixture, so the reset already finds the test
    // machine in place.
    TestPc pc_;
};

// ---------------------------------------------------------------------------
// Keywords with a number or a switch

struct NumberCase {
    // May hold several lines parted by line feeds. The view owns nothing, so a row must give a
    // literal or other text that outlives the test.
    std::string_view line;
    // A function and not a pointer to the field, because the settings differ in type; each getter
    // widens its own to int. It is called after the file is read and so sees the new value.
    int (*field)();
    int expected;
};

// The default is 1, so a row expecting 1 shows a line that was skipped, while 0 shows a COMPORT
// whose word was missing or no number. 258 is cut to its low 8 bits: 258 - 256 = 2.
int com_port() {
    return state.com_port;
}
int internal() {
    // The switch becomes 0 or 1, which is how the table states it.
    return state.internal_driver;
}
// A text that fails to convert leaves the position of the failure as the setting, not the default
// of 60: "60 x" stops at its blank and gives 3, "abc" gives 1.
int max_time() {
    return state.max_time;
}
// Fails in the same way as MAXTIME: the letter O in "192OO" is the fourth byte, so the setting
// becomes 4. Values such as 38400 must fit, which a signed 16-bit field could not hold.
int locked() {
    return state.locked_baud;
}
int colour() {
    return state.local_colour;
}
// On by default, so a 1 after "STATUS off" means that the word was not recognised and nothing
// changed.
int status() {
    return state.status_enabled;
}
// Kept in 8 bits: 300 - 256 = 44. The FOREGROUND setting differs in this.
int stat_fore() {
    return state.status_fore;
}
int stat_back() {
    return state.status_back;
}
// Wide enough to keep 300 whole, so the number reaches the setting without being cut or checked
// against the colour range.
int fore() {
    return state.default_fore;
}
int back() {
    return state.default_back;
}
int filter() {
    return state.filter_allowed;
}
// Both 23EXIT and 25EXIT set this flag; 24EXIT is close to them but leaves it off.
int restore() {
    return state.restore_25_lines;
}
// Several words may share one number, as QUICK, QBBS, RA and RBBS all give 7. An unknown word
// keeps what an earlier line set: GAP and then FIDO stays 11.
int bbs_type() {
    return state.bbs_type;
}
// CHARSET takes its word in small letters too, unlike BBSTYPE, where "quick" is ignored.
int utf8() {
    return state.charset_utf8;
}

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test beside the one ConfigTest already has.
class NumberKeyword : public ConfigTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberKeyword, SetsItsField) {
    // The whole text of the row is read before the field is looked at, so with repeated keywords
    // the check sees the final result.
    read(GetParam().line);
    EXPECT_EQ(GetParam().field(), GetParam().expected) << "line: " << GetParam().line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, NumberKeyword, ::testing::Values(
    NumberCase{"COMPORT 2",          com_port, 2},
    NumberCase{"comport 3",          com_port, 3},    // keywords in any case
    NumberCase{"FORCECOM 4",         com_port, 4},
    NumberCase{"COMPORT 258",        com_port, 2},    // low 8 bits
    NumberCase{"COMPORT two",        com_port, 0},    // a word that is no number
    NumberCase{"COMPORT",            com_port, 0},    // no word at all
    NumberCase{"COMPORT   3 9",      com_port, 3},    // blanks before the word
    NumberCase{"COMPORT\t2",         com_port, 1},    // a tab is no separator
    NumberCase{" COMPORT 2",         com_port, 1},    // leading blank: skipped
    NumberCase{";COMPORT 2",         com_port, 1},    // comment
    NumberCase{"INTERNAL",           internal, 1},
    NumberCase{"internal yes",       internal, 1},
    NumberCase{"MAXTIME 30",         max_time, 30},
    NumberCase{"MAXTIME   45   ",    max_time, 45},   // strict: blanks around taken
    NumberCase{"MAXTIME 60 x",       max_time, 3},    // the position of the blank
    NumberCase{"MAXTIME abc",        max_time, 1},
    NumberCase{"MAXTIME",            max_time, 1},    // empty text fails at 1
    NumberCase{"MAXTIME -5",         max_time, -5},
    NumberCase{"LOCKED 38400",       locked, 38400},
    NumberCase{"LOCKED 19200",       locked, 19200},
    NumberCase{"LOCKED 0",           locked, 0},
    NumberCase{"LOCKED 192OO",       locked, 4},
    NumberCase{"MONO",               colour, 0},
    NumberCase{"MONO\nCOLOR",        colour, 1},
    NumberCase{"STATUS OFF",         status, 0},
    NumberCase{"STATUS OFF\nSTATUS ON", status, 1},
    NumberCase{"STATUS off",         status, 1},      // words are exact
    NumberCase{"STATUS OFFLINE",     status, 1},
    NumberCase{"STATFORE 14",        stat_fore, 14},
    NumberCase{"STATFORE 300",       stat_fore, 44},  // low 8 bits
    NumberCase{"STATBACK 4",         stat_back, 4},
    NumberCase{"FOREGROUND 11",      fore, 11},
    NumberCase{"FOREGROUND 300",     fore, 300},      // a 16-bit field
    NumberCase{"BACKGROUND 2",       back, 2},
    NumberCase{"BACKGROUND x",       back, 0},
    NumberCase{"FILTERALLOW",        filter, 1},
    NumberCase{"23EXIT",             restore, 1},
    NumberCase{"25EXIT",             restore, 1},     // as the setup program writes it
    NumberCase{"24EXIT",             restore, 0},
    NumberCase{"QUIET\nBADGUY 1\nBBSNAME X\nLINE1 Y\nNEXTANSI A\nNEXTASCII B\nWINLEVEL 2\nCOLOR1 3\nNOSUCH 4",
                                     com_port, 1},    // accepted, no effect
    NumberCase{"COMPORT 2\nCOMPORT 3", com_port, 3},  // the last line wins
    NumberCase{"BBSTYPE GT",         bbs_type, 13},
    NumberCase{"BBSTYPE GAP",        bbs_type, 11},
    NumberCase{"BBSTYPE PCB14",      bbs_type, 10},
    NumberCase{"BBSTYPE PCB12",      bbs_type, 4},
    NumberCase{"BBSTYPE WWIV",       bbs_type, 5},
    NumberCase{"BBSTYPE QUICK",      bbs_type, 7},
    NumberCase{"BBSTYPE QBBS",       bbs_type, 7},
    NumberCase{"BBSTYPE RA",         bbs_type, 7},
    NumberCase{"BBSTYPE RBBS",       bbs_type, 7},
    NumberCase{"BBSTYPE PHOENIX",    bbs_type, 8},
    NumberCase{"BBSTYPE WILDCAT",    bbs_type, 9},
    NumberCase{"BBSTYPE SPITFIRE",   bbs_type, 12},
    NumberCase{"BBSTYPE DOOR32",     bbs_type, 14},
    NumberCase{"CHARSET UTF8",       utf8, 1},
    NumberCase{"charset utf-8",      utf8, 1},
    NumberCase{"CHARSET UTF8\nCHARSET CP437", utf8, 0},
    NumberCase{"CHARSET LATIN1",     utf8, 0},       // unknown word: unchanged
    NumberCase{"bbstype QUICK",      bbs_type, 7},
    NumberCase{"BBSTYPE quick",      bbs_type, 1},    // the word is exact
    NumberCase{"BBSTYPE GAP\nBBSTYPE FIDO", bbs_type, 11}  // unknown word: unchanged
));
// clang-format on

// ---------------------------------------------------------------------------
// Keywords with a word or a text

struct TextCase {
    // Owned strings, unlike the views in NumberCase, because some rows are joined at run time and
    // a view of such a temporary would dangle.
    std::string line;
    std::string (*field)();
    std::string expected;
};

// Takes one word: blanks before it are skipped and the next blank ends it, so a path with a blank
// in it is cut there.
std::string bbs_file() {
    return state.bbs_file.str();
}
// Everything after the single blank behind the keyword is kept, further blanks included. The line
// itself is cut at 255 bytes; "ENDCHAT " takes 8 of them, which leaves 247 of the 300 x's.
std::string end_chat() {
    return state.end_chat_text.str();
}
// One word of at most 30 bytes: the 26 letters and the digits 0123 fill it, and the rest is
// dropped.
std::string sysop_first() {
    return state.sysop_first.str();
}
std::string sysop_last() {
    return state.sysop_last.str();
}
// Held as text, so the table expects "5" and not a number.
std::string max_plays() {
    return state.max_plays_text.str();
}
// The text after the keyword stays as written, so the blank behind "250 " is still there for
// whoever converts it later.
std::string start_cash() {
    return state.start_cash_text.str();
}
// Blanks around the argument are dropped but those inside are kept, which lets "FD 3" and a path
// with a blank come through whole. With no COMDEVICE line it stays empty.
std::string com_device() {
    return state.com_device.str();
}

class TextKeyword : public ConfigTest, public ::testing::WithParamInterface<TextCase> {};

// The getter returns a copy as a plain string, so a mismatch in length shows up as well as one in
// the bytes.
TEST_P(TextKeyword, SetsItsField) {
    read(GetParam().line);
    EXPECT_EQ(GetParam().field(), GetParam().expected) << "line: " << GetParam().line;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, TextKeyword, ::testing::Values(
    TextCase{"BBSFILE C:\\BBS\\DORINFO1.DEF",       bbs_file, "C:\\BBS\\DORINFO1.DEF"},
    TextCase{"BBSFILE C:\\My Files\\DOOR.SYS",      bbs_file, "C:\\My"},  // cut at a blank
    TextCase{"bbsfile   d:\\x.def  ",               bbs_file, "d:\\x.def"},
    TextCase{"ENDCHAT    Bye  ",                    end_chat, "   Bye  "},
    TextCase{"ENDCHAT Back to the game!",           end_chat, "Back to the game!"},
    TextCase{"ENDCHAT",                             end_chat, ""},
    TextCase{"SYSOPFIRST Mary Ann",                 sysop_first, "Mary"},
    TextCase{"SYSOPFIRST Abcdefghijklmnopqrstuvwxyz0123456789", sysop_first,
                                                    "Abcdefghijklmnopqrstuvwxyz0123"},
    TextCase{"SYSOPLAST  o'NEIL",                   sysop_last, "o'NEIL"},  // kept as written
    TextCase{"MAXPLAYS 5",                          max_plays, "5"},
    TextCase{"STARTCASH 250 ",                      start_cash, "250 "},
    TextCase{"ENDCHAT " + std::string(300, 'x'),    end_chat, std::string(247, 'x')},
    TextCase{"COMDEVICE /dev/ttyUSB0",              com_device, "/dev/ttyUSB0"},
    TextCase{"comdevice   /srv/bbs/node 1/line  ",  com_device, "/srv/bbs/node 1/line"},
    TextCase{"COMDEVICE STDIO",                     com_device, "STDIO"},
    TextCase{"COMDEVICE FD 3",                      com_device, "FD 3"},
    TextCase{"COMDEVICE /dev/a\nCOMDEVICE FD 4",    com_device, "FD 4"},  // a later line wins
    TextCase{"COMPORT 2",                           com_device, ""}
));
// clang-format on

// ---------------------------------------------------------------------------
// Remap tables

struct RemapCase {
    std::string_view lines;
    // The complete table after reading, not just the entry named in the line, so that a write to a
    // wrong entry shows too.
    std::uint8_t fore[16];
    std::uint8_t back[8];
};

class Remap : public ConfigTest, public ::testing::WithParamInterface<RemapCase> {};

// An entry changes when both numbers are in range, 0 to 15 for the foreground and 0 to 7 for the
// background. "REMAPFORE 16 1" fails on the entry and "REMAPFORE 1 16" on the value, and both
// leave the table as it was. Numbers are taken as they stand, without chaining: 0 to 15 followed
// by 15 to 0 swaps the two.
TEST_P(Remap, ChangesOnlyValidEntries) {
    read(GetParam().lines);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(state.fore_remap[i], GetParam().fore[i]) << "fore " << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state.back_remap[i], GetParam().back[i]) << "back " << i;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Table, Remap, ::testing::Values(
    RemapCase{"REMAPFORE 4 12",
              {0, 1, 2, 3, 12, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
    RemapCase{"REMAPFORE 14",                          // the missing word is 0
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
    RemapCase{"REMAPFORE 16 1\nREMAPFORE 1 16\nREMAPFORE -1 2\nREMAPFORE 2 -1",
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
    RemapCase{"REMAPFORE 0 15\nREMAPFORE 15 0\nREMAPFORE 0 9",  // per entry, last wins
              {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
    RemapCase{"REMAPBACK 9 1\nREMAPBACK 1 8",
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 3, 4, 5, 6, 7}},
    RemapCase{"REMAPBACK 3 5\nremapback 7 0",
              {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {0, 1, 2, 5, 4, 5, 6, 0}}
));
// clang-format on

// ---------------------------------------------------------------------------
// Defaults and skipped lines

// Every setting moved away from its default, so that reading shows which
// ones it puts back.
void spoil_settings() {
    state.com_port = 4;
    state.internal_driver = true;
    state.locked_baud = 2400;
    state.bbs_type = 13;
    state.bbs_file = "X";
    state.max_time = 5;
    state.sysop_first = "A";
    state.sysop_last = "B";
    state.max_plays_text = "9";
    state.start_cash_text = "1";
    state.end_chat_text = "E";
    state.local_colour = false;
    state.status_enabled = false;
    state.status_fore = 0;
    state.status_back = 0;
    state.default_fore = 1;
    state.default_back = 1;
    state.filter_allowed = true;
    // Sets the flag without switching the screen, which stays at 25 rows.
    state.screen_43_lines = true;
    state.restore_25_lines = true;
    // One changed entry in each table is enough to show whether the whole table is put back. The
    // new values must differ from the index, since an entry's default is its own number.
    state.fore_remap[3] = 9;
    state.back_remap[6] = 1;
}

// The defaults are spelled out here a second time, so a changed default in the program has to be
// changed here as well.
void expect_default_settings() {
    EXPECT_EQ(state.com_port, 1);
    EXPECT_FALSE(state.internal_driver);
    EXPECT_EQ(state.locked_baud, 0);
    EXPECT_EQ(state.bbs_type, 1);
    EXPECT_EQ(state.bbs_file, "E:\\RA\\DORINFO1.DEF");
    EXPECT_EQ(state.max_time, 60);
    EXPECT_EQ(state.sysop_first, "Arvo");
    EXPECT_EQ(state.sysop_last, "Kellenbury");
    EXPECT_EQ(state.max_plays_text, "3");
    EXPECT_EQ(state.start_cash_text, "100");
    EXPECT_EQ(state.end_chat_text, "Chat mode ended!");
    EXPECT_TRUE(state.local_colour);
    EXPECT_TRUE(state.status_enabled);
    EXPECT_EQ(state.status_fore, 15);
    EXPECT_EQ(state.status_back, 1);
    EXPECT_EQ(state.default_fore, 7);
    EXPECT_EQ(state.default_back, 0);
    EXPECT_FALSE(state.filter_allowed);
    EXPECT_FALSE(state.screen_43_lines);
    EXPECT_FALSE(state.restore_25_lines);
    // By default each colour maps to itself.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(state.fore_remap[i], i);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(state.back_remap[i], i);
}

TEST_F(ConfigTest, AFileOfCommentsAndBlankLinesLeavesEveryDefault) {
    spoil_settings();
    // Every keyword here would move a setting off its default if its line were taken, so the check
    // fails if a comment mark or a leading blank stops protecting the line.
    read(
        ";COMPORT 2\n"
        "; INTERNAL\n"
        "\n"
        " MONO\n"
        "  FILTERALLOW");
    expect_default_settings();
    // The 43-line flag was left on by spoil_settings; the row count shows that the reader did not
    // act on that old value.
    EXPECT_EQ(pc::screen.rows(), 25);
}

TEST_F(ConfigTest, LinesEndingInLineFeedOnlyAndAnEmptyFileAreRead) {
    // Written directly, because read() would turn each line feed into CR LF and the case would be
    // lost.
    pc_.put_file("LF.CFG", "COMPORT 2\nMAXTIME 20\n");
    door::read_config("LF.CFG");
    EXPECT_EQ(state.com_port, 2);
    EXPECT_EQ(state.max_time, 20);

    // Without this the second half would prove little, as most settings would still have their
    // defaults from the first.
    spoil_settings();
    pc_.put_file("EMPTY.CFG", "");
    door::read_config("EMPTY.CFG");
    expect_default_settings();
}

TEST_F(ConfigTest, FortyThreeLinesSwitchesTheScreenToFiftyRows) {
    read("43LINE");
    EXPECT_TRUE(state.screen_43_lines);
    // The keyword says 43 but the screen gets 50 rows. The screen's own count and the copy in the
    // state must agree.
    EXPECT_EQ(pc::screen.rows(), 50);
    EXPECT_EQ(state.screen_rows, 50);
}

TEST_F(ConfigTest, AMissingFileSaysSoAndEndsWithZero) {
    // A folder of that name exists but can't be read as a file, and it must be treated just like a
    // missing one.
    std::filesystem::create_directory("DIR.CFG");
    for (std::string name : {"STAKZ1.CFG", "DIR.CFG"}) {
        SCOPED_TRACE(name);
        // Two rows of old text, so that the empty second row below proves the screen was cleared
        // before the message.
        pc::screen.write("old text\r\nmore old text\r\n");
        // read_config ends the program in this case, so it is called through run, which hands back
        // the exit code.
        int code = pc_.run([&] { door::read_config(name); });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(TestPc::row(1), "Unable To Open " + name + "!");
        EXPECT_EQ(TestPc::row(2), "");
    }
}

// ---------------------------------------------------------------------------
// The file test the reader makes

TEST_F(ConfigTest, FileExistsForFilesOnly) {
    pc_.put_file("HANG.TXT", "x");
    std::filesystem::create_directory("SUB");
    // Stored in mixed case and looked up in capitals and in small letters, with either kind of
    // slash, so a match may depend on neither.
    pc_.put_file("SUB/Door.Sys", "x");
    struct Case {
        std::string_view path;
        bool exists;
    } cases[] = {
        {"HANG.TXT", true}, {"hang.txt", true}, {"SUB\\DOOR.SYS", true}, {"sub/door.sys", true},
        {"SUB", false},     {"", false},        {"NOSUCH.TXT", false},   {"SUB\\NOSUCH", false},
    };
    // "SUB" is there but is a folder, so the answer is false, as it is for an empty path.
    for (const Case& c : cases) EXPECT_EQ(pc::is_file(c.path), c.exists) << c.path;
}

}  // namespace
