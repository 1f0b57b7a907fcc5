// DOS file services in a scratch folder, as far as they are the same on
// every system: text lines, record files, files written whole, delete and
// rename, and the run-time errors of files used unopened.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "pc/files.h"
#include "pc/screen.h"
#include "tests/support/file_record.h"
#include "tests/support/scratch.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;

using testpc::end_code;
using testpc::Scratch;

class FilesTest : public ::testing::Test {
  protected:
    std::vector<std::string> folder_names() const { return pc_.names(); }
    std::vector<std::string> read_lines(const std::string& name) {
        return testpc::text_lines(name);
    }
    Scratch pc_;
};

// ---------------------------------------------------------------------------
// Text files

TEST_F(FilesTest, TextLinesAsDosReadsThem) {
    const std::string x254(254, 'x'), x255(255, 'x'), x300(300, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF", "one\ntwo\n", {"one", "two"}},
        {"no final line end", "one\r\ntwo", {"one", "two"}},
        {"empty file", "", {}},
        {"empty lines", "\r\n\n\r\n", {"", "", ""}},
        {"lone CR stays", "a\rb\r\nc\r", {"a\rb", "c\r"}},
        {"CR CR LF", "a\r\r\n", {"a\r"}},
        {"Ctrl-Z ends the file", "picture\r\n\x1ASAUCE00 title\r\n", {"picture"}},
        {"Ctrl-Z inside a line",
         "ab\x1A"
         "cd\r\nef\r\n",
         {"ab"}},
        {"over 255 cut", x300 + "\r\nnext\r\n", {x255, "next"}},
        {"exactly 255", x255 + "\r\n" + x254 + "\r\n", {x255, x254}},
        {"CR as byte 255", x254 + "\ry\r\n", {x254 + "\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc_.put_file("FILE.TXT", c.bytes);
        EXPECT_EQ(read_lines("file.txt"), c.lines);
    }
}

// The lines as a reader taking one byte at a time gives them: a line ends
// at LF, a CR is dropped only right before it, a Ctrl-Z or the bound ends
// the file, and a line keeps its first 255 bytes.
std::vector<std::string> lines_byte_by_byte(const std::string& bytes, std::size_t bound) {
    std::vector<std::string> lines;
    std::string line;
    bool held_cr = false, in_line = false;
    for (std::size_t i = 0; i < std::min(bound, bytes.size()) && bytes[i] != '\x1A'; ++i) {
        in_line = true;
        const char c = bytes[i];
        if (c == '\n') {
            lines.push_back(line.substr(0, 255));
            line.clear();
            held_cr = in_line = false;
            continue;
        }
        if (held_cr) line += '\r';
        held_cr = c == '\r';
        if (!held_cr) line += c;
    }
    if (held_cr) line += '\r';
    if (in_line) lines.push_back(line.substr(0, 255));
    return lines;
}

// Files of many sizes whose line ends, CRs, long lines and Ctrl-Z fall on
// every side of the reader's block and piece boundaries (4 KB and 32 KB).
TEST_F(FilesTest, LinesComeOutAsFromAByteByByteReader) {
    std::mt19937 random(7);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\x1A', ' ', '\n'};
    for (int round = 0; round < 200; ++round) {
        const std::size_t size = round < 100 ? random() % 9000 : 30000 + random() % 40000;
        const unsigned mix = random() % 4;  // how often a byte is no plain letter
        std::string bytes(size, 'x');
        for (char& c : bytes) {
            const unsigned r = random();
            if (r % (mix == 0 ? 400 : 4 * mix) == 0) c = alphabet[(r >> 8) % sizeof alphabet];
            if (mix == 1 && c == '\x1A') c = '\r';
        }
        const std::size_t bound =
            round % 3 == 0 ? random() % (size + 2) : pc::TextReader::whole_file;
        SCOPED_TRACE("round " + std::to_string(round));
        pc_.put_file("MIXED.TXT", bytes);
        pc::TextReader reader;
        ASSERT_EQ(reader.open_plain("MIXED.TXT", bound), 0);
        std::vector<std::string> lines;
        while (!reader.eof()) lines.push_back(reader.read_line().str());
        EXPECT_EQ(lines, lines_byte_by_byte(bytes, bound));
    }
}

TEST_F(FilesTest, ReadingAtTheEndGivesEmptyLines) {
    pc_.put_file("ONE.TXT", "only\r\n");
    pc::TextReader reader;
    ASSERT_EQ(reader.open("ONE.TXT"), 0);
    EXPECT_EQ(reader.read_line(), "only");
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(reader.read_line(), "");
    EXPECT_TRUE(reader.eof());
}

TEST_F(FilesTest, OpenErrorsAreDosCodesAndUnopenedFilesAreRunTimeErrors) {
    fs::create_directory("BULLETIN");
    pc_.put_file("PLAIN.TXT", "x");
    pc::TextReader reader;
    EXPECT_EQ(reader.open("MISSING.TXT"), 2);
    EXPECT_EQ(reader.open("BULLETIN"), 5);
    EXPECT_EQ(reader.open("PLAIN.TXT\\INSIDE"), 3);
    EXPECT_FALSE(reader.is_open());
    EXPECT_EQ(end_code([&] { reader.read_line(); }), 103);
    EXPECT_EQ(end_code([&] { reader.eof(); }), 103);

    pc::TextWriter writer;
    EXPECT_EQ(writer.create("BULLETIN"), 5);
    EXPECT_EQ(writer.create("NO\\SUCH\\DIR.TXT"), 3);
    EXPECT_EQ(end_code([&] { writer.write_line("lost"); }), 103);
}

TEST_F(FilesTest, WriterCreatesAndAppendsCrLfLines) {
    pc::TextWriter writer;
    ASSERT_EQ(writer.create("SCORES.ANS"), 0);
    writer.write("\x1B[2J");
    writer.write_line("first");
    writer.close();
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "\x1B[2Jfirst\r\n");

    ASSERT_EQ(writer.create("scores.ans"), 0);  // the same file, emptied
    writer.write_line("again");
    writer.close();
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "again\r\n");
    EXPECT_FALSE(pc_.has_file("scores.ans"));

    ASSERT_EQ(writer.append("HANG.TXT"), 0);  // a missing file is created
    writer.write_line("one");
    writer.close();
    ASSERT_EQ(writer.append("hang.txt"), 0);
    writer.write_line("two");
    writer.close();
    EXPECT_EQ(pc_.read_file("HANG.TXT"), "one\r\ntwo\r\n");
    EXPECT_FALSE(pc_.has_file("hang.txt"));
}

TEST_F(FilesTest, AppendingWritesOverTheEndMarker) {
    pc_.put_file("HANG.TXT", "old line\r\n\x1A\x1A\x1A");
    pc::TextWriter writer;
    ASSERT_EQ(writer.append("HANG.TXT"), 0);
    writer.write_line("new line");
    writer.close();
    EXPECT_EQ(pc_.read_file("HANG.TXT"), "old line\r\nnew line\r\n");
    EXPECT_EQ(read_lines("HANG.TXT"), (std::vector<std::string>{"old line", "new line"}));
}

// Two nodes appending to one log at once: each line goes to the end the
// file has when it is written, none over another's.
TEST_F(FilesTest, TwoAppendingWritersLoseNoLine) {
    pc_.put_file("HANG.TXT", "old\r\n");
    pc::TextWriter first, second;
    ASSERT_EQ(first.append("HANG.TXT"), 0);
    ASSERT_EQ(second.append("hang.txt"), 0);
    first.write_line("one");
    second.write_line("two");
    first.write_line("three");
    first.close();
    second.close();
    EXPECT_EQ(pc_.read_file("HANG.TXT"), "old\r\none\r\ntwo\r\nthree\r\n");
}

// A bound on the bytes taken: the file ends for the reader there, within a
// line that runs on without a line end as well as between lines.
TEST_F(FilesTest, AReaderWithABoundFindsTheEndThere) {
    const std::string x255(255, 'x');
    pc_.put_file("RUNS_ON.TXT", std::string(3000, 'x') + "\r\nnext\r\n");
    pc_.put_file("LINES.TXT", "one\r\ntwo\r\nthree\r\n");
    struct Case {
        const char* name;
        std::size_t bound;
        std::vector<std::string> lines;
    } cases[] = {
        {"RUNS_ON.TXT", 1000, {x255}},
        {"RUNS_ON.TXT", 3002, {x255}},
        {"RUNS_ON.TXT", 3003, {x255, "n"}},
        {"LINES.TXT", 8, {"one", "two"}},
        {"LINES.TXT", 10, {"one", "two"}},
        {"LINES.TXT", 11, {"one", "two", "t"}},
        {"LINES.TXT", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.bound));
        pc::TextReader reader;
        ASSERT_EQ(reader.open_plain(c.name, c.bound), 0);
        std::vector<std::string> lines;
        while (!reader.eof()) lines.push_back(reader.read_line().str());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(reader.read_line(), "");
    }
}

// ---------------------------------------------------------------------------
// Record files

using testpc::Record;
using testpc::record_of;

TEST_F(FilesTest, RecordsAreReadAndWrittenAtTheirPositions) {
    pc::RecordFile file;
    ASSERT_EQ(file.create("FLIPSTK.DAT", sizeof(Record)), 0);
    EXPECT_EQ(file.record_count(), 0);
    EXPECT_TRUE(file.eof());
    for (char c : {'a', 'b', 'c'}) {
        Record r = record_of(c);
        file.write(&r);
    }
    EXPECT_EQ(file.record_count(), 3);
    EXPECT_EQ(file.position(), 3);

    Record b2 = record_of('B');
    file.seek(1);
    file.write(&b2);
    EXPECT_EQ(file.position(), 2);
    file.close();
    EXPECT_EQ(pc_.read_file("FLIPSTK.DAT"),
              std::string(45, 'a') + std::string(45, 'B') + std::string(45, 'c'));

    ASSERT_EQ(file.open("flipstk.dat", sizeof(Record)), 0);
    std::string seen;
    while (!file.eof()) {
        Record r;
        file.read(&r);
        seen += r.bytes[0];
    }
    EXPECT_EQ(seen, "aBc");
    file.seek(2);
    Record r;
    file.read(&r);
    EXPECT_EQ(r.bytes[44], 'c');
    Record d = record_of('d');
    file.write(&d);  // appends record 4
    EXPECT_EQ(file.record_count(), 4);
}

TEST_F(FilesTest, AShortLastRecordIsNotARecord) {
    pc_.put_file("FLIPSTK.DAT", std::string(45, 'a') + std::string(20, 'z'));
    pc::RecordFile file;
    ASSERT_EQ(file.open("FLIPSTK.DAT", 45), 0);
    EXPECT_EQ(file.record_count(), 1);
    Record r;
    file.read(&r);
    EXPECT_TRUE(file.eof());
    EXPECT_EQ(end_code([&] { file.read(&r); }), 100);
    file.seek(5);
    EXPECT_EQ(end_code([&] { file.read(&r); }), 100);
}

// Blocks of records: whole records only, the position moved past them, and
// fewer than asked for only at the end.
TEST_F(FilesTest, RecordsAreReadInBlocks) {
    std::string bytes;
    for (char c = 'a'; c <= 'g'; ++c) bytes += std::string(45, c);
    pc_.put_file("FLIPSTK.DAT", bytes + std::string(20, 'z'));
    pc::RecordFile file;
    ASSERT_EQ(file.open("FLIPSTK.DAT", 45), 0);
    std::vector<Record> block(3);
    std::string seen;
    for (long expected : {3, 3, 1, 0}) {
        long got = file.read_records(block.data(), 3);
        EXPECT_EQ(got, expected);
        for (long i = 0; i < got; ++i) seen += block[static_cast<std::size_t>(i)].bytes[44];
    }
    EXPECT_EQ(seen, "abcdefg");
    EXPECT_EQ(file.position(), 7);
    file.seek(5);
    EXPECT_EQ(file.read_records(block.data(), 3), 2);
    EXPECT_EQ(block[1].bytes[0], 'g');
}

TEST_F(FilesTest, OpenOrCreateKeepsAnExistingFile) {
    pc::RecordFile file;
    ASSERT_EQ(file.open_or_create("FLIPSTK.DAT", 45), 0);
    EXPECT_EQ(file.record_count(), 0);
    Record a = record_of('a');
    file.write(&a);
    file.close();
    ASSERT_EQ(file.open_or_create("flipstk.dat", 45), 0);
    EXPECT_EQ(file.record_count(), 1);
    file.close();
    EXPECT_EQ(pc_.read_file("FLIPSTK.DAT"), std::string(45, 'a'));
    EXPECT_FALSE(pc_.has_file("flipstk.dat"));
}

TEST_F(FilesTest, RecordFileErrors) {
    fs::create_directory("DIR");
    pc::RecordFile file;
    EXPECT_EQ(file.open("FLIPSTK.DAT", 45), 2);
    EXPECT_FALSE(pc_.has_file("FLIPSTK.DAT")) << "open must not create";
    EXPECT_EQ(file.open("DIR", 45), 5);
    EXPECT_EQ(file.create("NO\\SUCH\\FILE.DAT", 45), 3);
    Record r;
    EXPECT_EQ(end_code([&] { file.read(&r); }), 103);
    EXPECT_EQ(end_code([&] { file.write(&r); }), 103);
    EXPECT_EQ(end_code([&] { file.record_count(); }), 103);
}

// The open file against its name: the same file (under a name matched
// without regard to case too) until it is replaced or deleted.
TEST_F(FilesTest, AnOpenFileKnowsWhenItsNameGoesToAnotherFile) {
    pc_.put_file("month.dat", "11\r\n");
    pc::RecordFile file;
    ASSERT_EQ(file.open_read_only("MONTH.DAT", 1), 0);
    EXPECT_TRUE(file.is_still_named());
    pc::write_whole_file("MONTH.DAT", "FS??????.TMP", "12\r\n");
    EXPECT_FALSE(file.is_still_named());

    ASSERT_EQ(file.open_read_only("MONTH.DAT", 1), 0);
    EXPECT_TRUE(file.is_still_named());
    ASSERT_EQ(pc::delete_file("MONTH.DAT"), 0);
    EXPECT_FALSE(file.is_still_named());
}

// ---------------------------------------------------------------------------
// A folder's files

// The plain files of a folder, by name in order, without its folders; the
// empty name is the current folder, as "." is.
TEST_F(FilesTest, AFoldersPlainFilesAreListedInOrder) {
    pc_.put_file("B.PKT", "b");
    pc_.put_file("A.PKT", "a");
    fs::create_directory("SUB");
    pc_.put_file("SUB/C.PKT", "c");
    const std::vector<std::string> here = {"A.PKT", "B.PKT"};
    EXPECT_EQ(pc::plain_files_in(""), here);
    EXPECT_EQ(pc::plain_files_in("."), here);
    EXPECT_EQ(pc::plain_files_in("SUB"), std::vector<std::string>{"C.PKT"});
    EXPECT_TRUE(pc::plain_files_in("NONE").empty());
}

// ---------------------------------------------------------------------------
// Files written in one step

TEST_F(FilesTest, AWholeFileReplacesTheOldOneThroughItsTemporary) {
    pc_.put_file("scores.ans", "old");
    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "new bulletin\r\n");
    EXPECT_EQ(pc_.read_file("scores.ans"), "new bulletin\r\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"scores.ans"});
}

// A failure names the file, keeps the old one and removes the temporary
// file.
TEST_F(FilesTest, AWholeFileThatCannotBeWrittenLeavesTheOldOne) {
    pc_.put_file("SCORES.ANS", "old");
    fs::create_directory("MONTH.DAT");
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"MONTH.DAT", 5},       // the file cannot be replaced
        {"NO\\SCORES.ANS", 3},  // no such folder
    };
    for (const auto& c : cases) {
        pc::screen.clear_window();
        EXPECT_EQ(end_code([&] { pc::write_whole_file(c.name, "FS??????.TMP", "new"); }), c.code)
            << c.name;
        EXPECT_EQ(Scratch::row(1), std::string("Error in file ") + c.name + ".");
        EXPECT_EQ(Scratch::row(2), "Runtime error " + std::to_string(c.code));
    }
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "old");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"MONTH.DAT", "SCORES.ANS"}));
}

// ---------------------------------------------------------------------------
// Delete and rename

TEST_F(FilesTest, DeleteAndItsErrors) {
    fs::create_directory("DIR");
    pc_.put_file("LMONTH.ANS", "last month");

    EXPECT_EQ(pc::delete_file("lmonth.ans"), 0);
    EXPECT_FALSE(pc_.has_file("LMONTH.ANS"));
    EXPECT_EQ(pc::delete_file("LMONTH.ANS"), 2);
    EXPECT_EQ(pc::delete_file("DIR"), 5);
    EXPECT_TRUE(fs::is_directory("DIR"));
}

TEST_F(FilesTest, RenameNeverReplacesAFile) {
    pc_.put_file("SCORES.ANS", "this month");
    pc_.put_file("LMONTH.ANS", "last month");

    EXPECT_EQ(pc::rename_file("SCORES.ANS", "lmonth.ans"), 5);
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "this month");
    EXPECT_EQ(pc_.read_file("LMONTH.ANS"), "last month");

    ASSERT_EQ(pc::delete_file("LMONTH.ANS"), 0);
    EXPECT_EQ(pc::rename_file("scores.ans", "LMONTH.ANS"), 0);
    EXPECT_FALSE(pc_.has_file("SCORES.ANS"));
    EXPECT_EQ(pc_.read_file("LMONTH.ANS"), "this month");

    EXPECT_EQ(pc::rename_file("SCORES.ANS", "OTHER.ANS"), 2);
}

}  // namespace
