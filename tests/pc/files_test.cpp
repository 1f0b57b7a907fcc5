// DOS file services in a scratch folder, where they are the Linux side's
// own: names found as DOS finds them, devices, FIFOs, links and modes,
// locks, full disks, and what a child program inherits. What holds on
// every system is in files_portable_test.cpp.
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
#include <string>
#include <vector>

#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/support/file_record.h"
#include "tests/support/folder.h"
#include "tests/support/other_writer.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"
#include "tests/support/text_lines.h"

namespace {

namespace fs = std::filesystem;
using testpc::end_code;
using testpc::TestPc;

class FilesTest : public ::testing::Test {
  protected:
    std::vector<std::string> folder_names() const { return testpc::names_in(pc_.folder()); }
    std::vector<std::string> read_lines(const std::string& name) {
        return testpc::text_lines(name);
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

using testpc::Record;
using testpc::record_of;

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
// Attributes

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

}  // namespace
