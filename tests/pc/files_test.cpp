// DOS file services in a scratch folder: names found as DOS finds them,
// text lines, record files, attributes, delete and rename, and the run-time
// errors of failing reads and writes.
#include "pc/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/support/folder.h"
#include "tests/support/other_writer.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using testpc::end_code;
using testpc::TestPc;

class FilesTest : public ::testing::Test {
  protected:
    std::vector<std::string> folder_names() const { return testpc::names_in(pc_.folder()); }
    std::vector<std::string> read_lines(const std::string& name) {
        pc::TextReader reader;
        EXPECT_EQ(reader.open(name), 0);
        std::vector<std::string> lines;
        while (reader.is_open() && !reader.eof()) lines.push_back(reader.read_line().str());
        return lines;
    }
    TestPc pc_;
};

// ---------------------------------------------------------------------------
// Names

TEST_F(FilesTest, EachComponentIsMatchedWithoutRegardToCase) {
    fs::create_directories("Data/Sub");
    pc_.put_file("Data/Players.DAT", "");
    pc_.put_file("Data/Sub/x.txt", "");
    struct Case {
        std::string dos_name, path;
    } cases[] = {
        {"DATA\\PLAYERS.DAT", "Data/Players.DAT"},
        {"data/players.dat", "Data/Players.DAT"},
        {"Data\\Sub\\X.TXT", "Data/Sub/x.txt"},
        {".\\data\\sub\\..\\PLAYERS.DAT", "./Data/Sub/../Players.DAT"},
        {"DATA\\NEW.TXT", "Data/NEW.TXT"},  // to be created in the matched folder
        {"NOPE\\X.TXT", "NOPE/X.TXT"},
        {"C:\\DATA\\PLAYERS.DAT", "C:/DATA/PLAYERS.DAT"},  // no drive letters
        {pc_.folder() + "/DATA/players.dat", pc_.folder() + "/Data/Players.DAT"},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::resolve_path(c.dos_name), c.path) << c.dos_name;
}

TEST_F(FilesTest, TheExactNameIsPreferredOverOtherCases) {
    pc_.put_file("hang.txt", "lower\n");
    pc_.put_file("HANG.TXT", "upper\n");

    EXPECT_EQ(pc::resolve_path("hang.txt"), "hang.txt");
    EXPECT_EQ(pc::resolve_path("HANG.TXT"), "HANG.TXT");
    EXPECT_EQ(pc::resolve_path("Hang.Txt"), "HANG.TXT");  // the first in byte order
    EXPECT_EQ(read_lines("HANG.TXT"), std::vector<std::string>{"upper"});
    EXPECT_EQ(read_lines("hang.txt"), std::vector<std::string>{"lower"});
}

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

TEST_F(FilesTest, AFullDiskIsAWriteError) {
    pc::TextWriter writer;
    ASSERT_EQ(writer.create("/dev/full"), 0);
    EXPECT_EQ(end_code([&] { writer.write_line("Arvo Kellenbury Hung Up On"); }), 101);
    EXPECT_EQ(TestPc::row(1), "Error in file /dev/full.");
    EXPECT_EQ(TestPc::row(2), "Runtime error 101");

    pc::RecordFile records;
    ASSERT_EQ(records.open("/dev/full", 45), 0);
    char record[45] = {};
    EXPECT_EQ(end_code([&] { records.write(record); }), 101);
}

// ---------------------------------------------------------------------------
// Record files

struct Record {
    char bytes[45];
};

Record record_of(char fill) {
    Record r;
    std::memset(r.bytes, fill, sizeof r.bytes);
    return r;
}

// A record appended onto a full disk (the file size limit reached one byte,
// some bytes or all but one byte of the way) is a write error, and the file
// keeps its old length: no piece of the record stays behind the whole
// records.
TEST_F(FilesTest, AnAppendMeetingAFullDiskLeavesTheFileAsItWas) {
    const std::string before = std::string(45, 'a') + std::string(45, 'b');
    for (rlim_t limit : {91, 100, 134}) {
        SCOPED_TRACE(limit);
        pc_.put_file("FLIPSTK.DAT", before);
        pc::RecordFile file;
        ASSERT_EQ(file.open("FLIPSTK.DAT", sizeof(Record)), 0);
        const Record c = record_of('c');
        int code = -1;
        {
            testpc::LoweredLimit lowered(RLIMIT_FSIZE, limit);
            code = end_code([&] {
                file.seek(file.record_count());
                file.write(&c);
            });
        }
        EXPECT_EQ(code, 101);
        EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 2), "Error in file FLIPSTK.DAT.");
        EXPECT_EQ(TestPc::row(pc::screen.screen_cursor_row() - 1), "Runtime error 101");
        file.close();
        EXPECT_EQ(pc_.read_file("FLIPSTK.DAT"), before);
    }
}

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

// A file kept by another program is read without write access: its records
// read as from any record file, a write is refused, and a directory is no
// file.
TEST_F(FilesTest, AReadOnlyOpenReadsAndRefusesWrites) {
    pc_.put_file("PCBOARD.SYS", std::string(45, 'a') + std::string(45, 'b'));
    ::chmod("PCBOARD.SYS", 0444);
    fs::create_directory("DIR");
    pc::RecordFile file;
    EXPECT_EQ(file.open_read_only("NOSUCH.SYS", 45), 2);
    EXPECT_EQ(file.open_read_only("DIR", 45), 5);
    EXPECT_FALSE(file.is_open());
    ASSERT_EQ(file.open_read_only("pcboard.sys", 45), 0);
    EXPECT_EQ(file.record_count(), 2);
    Record r;
    file.seek(1);
    file.read(&r);
    EXPECT_EQ(std::string(r.bytes, 45), std::string(45, 'b'));
    file.seek(0);
    EXPECT_EQ(end_code([&] { file.write(&r); }), 101);
    EXPECT_EQ(pc_.read_file("PCBOARD.SYS"), std::string(45, 'a') + std::string(45, 'b'));
}

// A plain open takes a plain file only, and never waits: a device that
// gives bytes without end, a FIFO and a folder are access denied for the
// text reader and the read-only record file alike, and no plain file. The FIFO is held open here
// for writing as well, so that an open that waited for a writer would not hang this test.
TEST_F(FilesTest, OnlyAPlainFileOpensForReading) {
    fs::create_symlink("/dev/zero", "DEVICE.TXT");
    ASSERT_EQ(::mkfifo("FIFO.TXT", 0600), 0);
    const int writer = ::open("FIFO.TXT", O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    fs::create_directory("FOLDER.TXT");
    pc_.put_file("PLAIN.TXT", std::string(128, 'x'));
    for (const char* name : {"DEVICE.TXT", "fifo.txt", "FOLDER.TXT", "PLAIN.TXT"}) {
        SCOPED_TRACE(name);
        const bool plain = std::string(name) == "PLAIN.TXT";
        const int error = plain ? 0 : 5;
        pc::TextReader reader;
        EXPECT_EQ(reader.open_plain(name), error);
        EXPECT_EQ(reader.is_open(), plain);
        pc::RecordFile records;
        EXPECT_EQ(records.open_plain_read_only(name, 128), error);
        EXPECT_EQ(records.is_open(), plain);
        EXPECT_EQ(pc::is_plain_file(name), plain);
    }
    EXPECT_TRUE(pc::is_file("DEVICE.TXT")) << "a device is there, as a file";
    EXPECT_FALSE(pc::is_plain_file("MISSING.TXT"));
    ::close(writer);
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

struct Terminated {
    int signal;
};

// Reading a long file holds the program up as a wait does: a terminating
// signal noted meanwhile is acted on while the file is read.
TEST_F(FilesTest, ATerminatingSignalIsActedOnWhileAFileIsRead) {
    pc_.put_file("LONG.TXT", std::string(100000, 'x'));
    pc::install_signal_handlers();
    pc::set_terminate_handler([](int number) { throw Terminated{number}; });
    pc::TextReader reader;
    ASSERT_EQ(reader.open("LONG.TXT"), 0);
    ::raise(SIGTERM);
    int served = 0;
    try {
        reader.read_line();
    } catch (const Terminated& end) {
        served = end.signal;
    }
    pc::set_terminate_handler(nullptr);
    pc::restore_signal_handlers();
    EXPECT_EQ(served, SIGTERM);
    EXPECT_FALSE(pc::signal_pending());
}

// Another open of the file stands for another node.
TEST_F(FilesTest, TheLockKeepsOtherOpensOutUntilUnlockOrClose) {
    pc::RecordFile file;
    ASSERT_EQ(file.create("FLIPSTK.DAT", 45), 0);
    int other = open("FLIPSTK.DAT", O_RDWR);
    ASSERT_GE(other, 0);

    file.lock();
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    file.unlock();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(flock(other, LOCK_UN), 0);

    file.lock();
    file.close();
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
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

TEST_F(FilesTest, AChildProgramInheritsNoOpenFile) {
    pc_.put_file("READ.TXT", "line\r\n");
    pc_.put_file("fds.sh", "ls -l /proc/$$/fd > fds.out\n");
    pc::TextReader reader;
    pc::TextWriter writer;
    pc::RecordFile records;
    ASSERT_EQ(reader.open("READ.TXT"), 0);
    ASSERT_EQ(writer.append("HANG.TXT"), 0);
    ASSERT_EQ(records.create("FLIPSTK.DAT", 45), 0);

    ASSERT_EQ(pc::exec_program("/bin/sh", "fds.sh"), 0);
    std::string listing = pc_.read_file("fds.out");
    EXPECT_NE(listing.find("fds.out"), std::string::npos) << listing;
    for (const char* name : {"READ.TXT", "HANG.TXT", "FLIPSTK.DAT"}) {
        EXPECT_EQ(listing.find(name), std::string::npos) << name << " inherited:\n" << listing;
    }
}

// ---------------------------------------------------------------------------
// Files written in one step

TEST_F(FilesTest, AWholeFileReplacesTheOldOneThroughItsTemporary) {
    pc_.put_file("scores.ans", "old");
    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "new bulletin\r\n");
    EXPECT_EQ(pc_.read_file("scores.ans"), "new bulletin\r\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"scores.ans"});
}

// Drawn names: one that another writer's copy holds (or a folder, a link,
// a name in another case) is left alone and another is drawn; a folder
// where every name is taken ends in a run-time error naming the file, the
// old file kept.
TEST_F(FilesTest, AWholeFileNeverWritesIntoATemporaryThatIsTaken) {
    pc_.put_file("SCORES.ANS", "old");
    pc_.put_file("outside.txt", "outside");
    // Half of the 16 names of the pattern, each in its own way.
    std::vector<int> locks;
    for (const char* name : {"FS000000.TMP", "FS000003.TMP", "FS00000C.TMP", "FS00000F.TMP"}) {
        pc_.put_file(name, "another node's bulletin");
        locks.push_back(::open(name, O_RDONLY));
        ASSERT_EQ(flock(locks.back(), LOCK_EX | LOCK_NB), 0);
    }
    pc_.put_file("fs000005.tmp", "another case");
    fs::create_directory("FS000008.TMP");
    fs::create_symlink("outside.txt", "FS00000A.TMP");
    fs::create_symlink("nowhere.txt", "FS00000B.TMP");
    const std::vector<std::string> before = folder_names();

    pc::write_whole_file("SCORES.ANS", "FS00000?.TMP", "new bulletin\r\n");
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new bulletin\r\n");
    EXPECT_EQ(folder_names(), before);
    EXPECT_EQ(pc_.read_file("FS000003.TMP"), "another node's bulletin");
    EXPECT_EQ(pc_.read_file("fs000005.tmp"), "another case");
    EXPECT_EQ(pc_.read_file("outside.txt"), "outside");
    EXPECT_FALSE(fs::exists("nowhere.txt"));

    EXPECT_EQ(end_code([] { pc::write_whole_file("SCORES.ANS", "FS000008.TMP", "newer"); }), 5);
    EXPECT_EQ(TestPc::row(1), "Error in file SCORES.ANS.");
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new bulletin\r\n");
    EXPECT_EQ(folder_names(), before);
    for (int fd : locks) ::close(fd);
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
        EXPECT_EQ(TestPc::row(1), std::string("Error in file ") + c.name + ".");
        EXPECT_EQ(TestPc::row(2), "Runtime error " + std::to_string(c.code));
    }
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "old");
    EXPECT_EQ(folder_names(), (std::vector<std::string>{"MONTH.DAT", "SCORES.ANS"}));
}

// A copy its writer left when it was killed (between its creation and its
// move into place) is removed by the next writer in the folder, but not
// while its writer lives and holds it.
TEST_F(FilesTest, ACopyAKilledWriterLeftIsRemovedByTheNextWriter) {
    pc_.put_file("SCORES.ANS", "old");
    testpc::OtherWriter writer([] {
        auto* copy = new pc::TemporaryFile;  // held until the writer is killed
        return copy->create("SCORES.ANS", "FS??????.TMP") == 0 && copy->write("half") == 0;
    });
    ASSERT_TRUE(writer.alive());
    const std::vector<std::string> names = folder_names();
    ASSERT_EQ(names.size(), 2u);
    const std::string copy = names[0];
    ASSERT_TRUE(testpc::make_older(copy, 60));

    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "new\r\n");
    EXPECT_EQ(pc_.read_file(copy), "half") << "the writer still holds it";
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new\r\n");

    writer.kill();
    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "newer\r\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{"SCORES.ANS"});
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "newer\r\n");
}

// What a writer takes for a leftover: a file of the pattern's names that
// nobody holds locked and that is not a moment old (its writer may be
// between creating it and locking it). Nothing else is touched.
TEST_F(FilesTest, OnlyACopyNobodyHoldsIsALeftover) {
    pc_.put_file("outside.txt", "outside");
    const struct {
        const char* name;
        const char* what;
        bool old, removed;
    } cases[] = {
        {"FS00A0B1.TMP", "a copy nobody holds", true, true},
        {"FS00A0B2.TMP", "a moment old", false, false},
        {"FS00A0B3.TMP", "held by its writer", true, false},
        {"fs00a0b4.tmp", "not a name the pattern gives", true, false},
        {"FS00A0B.TMP", "too short", true, false},
        {"FS00A0BG.TMP", "not hexadecimal", true, false},
        {"STAKZ1.TMP", "another program's", true, false},
        {"FS00A0B6.TMP", "a link", true, false},
        {"FS00A0B7.TMP", "a folder", true, false},
    };
    testpc::OtherWriter writing(testpc::holds_locked("FS00A0B3.TMP"));
    ASSERT_TRUE(writing.alive());
    fs::create_symlink("outside.txt", "FS00A0B6.TMP");
    fs::create_directory("FS00A0B7.TMP");
    for (const auto& c : cases) {
        if (!fs::exists(fs::symlink_status(c.name))) pc_.put_file(c.name, c.what);
        if (c.old) {
            ASSERT_TRUE(testpc::make_older(c.name, 60)) << c.name;
        }
    }

    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "new\r\n");
    for (const auto& c : cases)
        EXPECT_NE(fs::exists(fs::symlink_status(c.name)), c.removed) << c.name << ": " << c.what;
    EXPECT_EQ(pc_.read_file("outside.txt"), "outside");
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new\r\n");
}

// ---------------------------------------------------------------------------
// Attributes, delete and rename

TEST_F(FilesTest, AttributesTellDirectoriesAndReadOnlyFiles) {
    fs::create_directory("Bulletins");
    pc_.put_file("STAKZ1.CFG", "COMPORT 1\r\n");
    pc_.put_file("LOCKED.DAT", "");
    chmod("LOCKED.DAT", 0444);
    struct Case {
        const char* name;
        int error;
        std::uint8_t attributes;
        bool is_file;
    } cases[] = {
        {"BULLETINS", 0, pc::attr::directory, false},
        {"stakz1.cfg", 0, 0, true},
        {"LOCKED.DAT", 0, pc::attr::read_only, true},
        {"MISSING.CFG", 2, 0, false},
        {"", 2, 0, false},
    };
    for (const Case& c : cases) {
        std::uint8_t attributes = 0xFF;
        EXPECT_EQ(pc::get_file_attributes(c.name, attributes), c.error) << c.name;
        EXPECT_EQ(attributes, c.attributes) << c.name;
        EXPECT_EQ(pc::is_file(c.name), c.is_file) << c.name;
    }
}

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
