// The Windows side of the DOS file services: device names that are no
// files, the attributes the file system keeps, a file replaced or deleted
// while another program has it open, and locks held by another handle or
// another process. The test program is also the other process: started
// with "--child", it does one thing with a file and ends as it is told.
#include "pc/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/file_record.h"
#include "tests/support/scratch.h"

namespace {

using testpc::Record;
using testpc::record_of;
using testpc::Scratch;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// ---------------------------------------------------------------------------
// The other process

// What the child does, its arguments after "--child": "lock NAME MS" locks
// the record file NAME, says so in HELD, waits MS ms, says LETTING_GO and
// ends without unlocking; "copy NAME" writes half a copy that is to
// replace NAME, says HELD and waits to be killed.
int child_main(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[0] == "lock") {
        pc::RecordFile file;
        if (file.open(args[1], sizeof(Record)) != 0) return 2;
        file.lock();
        testpc::put_bytes("HELD", "");
        Sleep(static_cast<DWORD>(std::stoul(args[2])));
        testpc::put_bytes("LETTING_GO", "");
        TerminateProcess(GetCurrentProcess(), 0);
    }
    if (args.size() == 2 && args[0] == "copy") {
        auto* copy = new pc::TemporaryFile;  // held until the child is killed
        if (copy->create(args[1], "FS??????.TMP") != 0 || copy->write("half") != 0) return 3;
        testpc::put_bytes("HELD", "");
        Sleep(INFINITE);
    }
    return 1;
}

// This program started again as the child, in the current folder.
class Child {
  public:
    explicit Child(const std::string& args) {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" --child " + wide(args);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process_);
        if (started_) CloseHandle(process_.hThread);
    }
    ~Child() {
        if (!started_) return;
        kill();
        CloseHandle(process_.hProcess);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child to say that it holds the file.
    bool holds() const {
        for (int i = 0; i < 1000 && started_; ++i) {
            if (GetFileAttributesW(L"HELD") != INVALID_FILE_ATTRIBUTES) return true;
            if (WaitForSingleObject(process_.hProcess, 10) == WAIT_OBJECT_0) return false;
        }
        return false;
    }
    void kill() {
        TerminateProcess(process_.hProcess, 9);
        WaitForSingleObject(process_.hProcess, 10000);
    }

  private:
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

class WindowsFilesTest : public ::testing::Test {
  protected:
    Scratch pc_;
};

// A file's bytes, read as a file another process holds open for deleting
// can be read: with all sharing.
std::string read_shared(const std::string& name) {
    HANDLE file =
        CreateFileW(wide(name).c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char bytes[256];
    DWORD n = 0;
    const bool read = ReadFile(file, bytes, sizeof bytes, &n, nullptr);
    CloseHandle(file);
    return read ? std::string(bytes, n) : "(unreadable)";
}

// Sets a file's last write a minute back, as a copy left long ago.
bool make_older(const std::string& name) {
    HANDLE file = CreateFileW(wide(name).c_str(), FILE_WRITE_ATTRIBUTES, 7, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= 60ull * 10'000'000;
    FILETIME then{t.LowPart, t.HighPart};
    const bool done = SetFileTime(file, nullptr, nullptr, &then);
    CloseHandle(file);
    return done;
}

// ---------------------------------------------------------------------------
// Names

// The system's device names are devices in every folder and with every
// extension: none is a file, and a plain open turns each away without
// touching the device. Names that only begin like one are files.
TEST_F(WindowsFilesTest, DeviceNamesAreNoFiles) {
    CreateDirectoryW(L"FOLDER.TXT", nullptr);
    for (const char* name : {"NUL", "con", "COM1", "lpt1.txt", "AUX.DAT", "PRN", "nul .txt",
                             "FOLDER.TXT\\CON", "\\\\.\\NUL", "conin$"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(pc::is_file(name));
        EXPECT_FALSE(pc::is_plain_file(name));
        std::uint8_t attributes = 0;
        EXPECT_NE(pc::get_file_attributes(name, attributes), 0);
        pc::TextReader reader;
        EXPECT_EQ(reader.open_plain(name), 5);
        pc::RecordFile records;
        EXPECT_EQ(records.open_plain_read_only(name, 1), 5);
        std::string bytes;
        EXPECT_EQ(pc::read_whole_file(name, 100, bytes), 5);
    }
    for (const char* name : {"CONFIG.SYS", "NULL.DAT", "COM10.TXT", "LPT.TXT", "AUXILIARY"}) {
        SCOPED_TRACE(name);
        pc_.put_file(name, "file");
        EXPECT_TRUE(pc::is_file(name));
        EXPECT_TRUE(pc::is_plain_file(name));
        std::string bytes;
        EXPECT_EQ(pc::read_whole_file(name, 100, bytes), 0);
        EXPECT_EQ(bytes, "file");
    }
    EXPECT_FALSE(pc::is_plain_file("FOLDER.TXT"));
    pc::TextReader reader;
    EXPECT_EQ(reader.open_plain("FOLDER.TXT"), 5);
}

// The attributes are DOS's own, as the file system keeps them; a name in
// another case or with "/" finds the same file. (The archive mark is left
// out: Wine gives it to every file.)
TEST_F(WindowsFilesTest, AttributesAreTheFileSystemsOwn) {
    CreateDirectoryW(L"Bulletins", nullptr);
    pc_.put_file("LOCKED.DAT", "");
    pc_.put_file("HIDDEN.DAT", "");
    pc_.put_file("PLAIN.DAT", "");
    SetFileAttributesW(L"LOCKED.DAT", FILE_ATTRIBUTE_READONLY);
    SetFileAttributesW(L"HIDDEN.DAT", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    SetFileAttributesW(L"PLAIN.DAT", FILE_ATTRIBUTE_NORMAL);
    const struct {
        const char* name;
        std::uint8_t attributes;
        bool is_file;
    } cases[] = {
        {"bulletins", pc::attr::directory, false},
        {"locked.dat", pc::attr::read_only, true},
        {"./Hidden.Dat", pc::attr::hidden | pc::attr::system, true},
        {"PLAIN.DAT", 0, true},
    };
    for (const auto& c : cases) {
        std::uint8_t attributes = 0xFF;
        EXPECT_EQ(pc::get_file_attributes(c.name, attributes), 0) << c.name;
        EXPECT_EQ(attributes & ~pc::attr::archive, c.attributes) << c.name;
        EXPECT_EQ(pc::is_file(c.name), c.is_file) << c.name;
    }
    SetFileAttributesW(L"LOCKED.DAT", FILE_ATTRIBUTE_NORMAL);
}

// A file created again is emptied and keeps its attributes, a hidden one
// as any other.
TEST_F(WindowsFilesTest, AHiddenFileIsWrittenAnew) {
    pc_.put_file("SCORES.ANS", "old bulletin");
    pc_.put_file("FLIPSTK.DAT", std::string(90, 'a'));
    SetFileAttributesW(L"SCORES.ANS", FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(L"FLIPSTK.DAT", FILE_ATTRIBUTE_HIDDEN);
    pc::TextWriter writer;
    ASSERT_EQ(writer.create("SCORES.ANS"), 0);
    writer.write_line("new");
    writer.close();
    pc::RecordFile records;
    ASSERT_EQ(records.create("FLIPSTK.DAT", sizeof(Record)), 0);
    EXPECT_EQ(records.record_count(), 0);
    records.close();
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new\r\n");
    for (const wchar_t* name : {L"SCORES.ANS", L"FLIPSTK.DAT"})
        EXPECT_NE(GetFileAttributesW(name) & FILE_ATTRIBUTE_HIDDEN, 0u);
}

// The names of the files this process has open, each with whether a
// child program would inherit its handle: the handles of a test program
// are few, and their values small.
std::vector<std::pair<std::string, bool>> open_files() {
    std::vector<std::pair<std::string, bool>> files;
    for (std::uintptr_t value = 4; value < 4096; value += 4) {
        HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (!GetHandleInformation(handle, &flags) || GetFileType(handle) != FILE_TYPE_DISK)
            continue;
        wchar_t path[MAX_PATH];
        const DWORD n = GetFinalPathNameByHandleW(handle, path, MAX_PATH, FILE_NAME_NORMALIZED);
        if (n == 0 || n >= MAX_PATH) continue;
        const std::wstring name =
            std::wstring(path, n).substr(std::wstring(path, n).rfind(L'\\') + 1);
        files.emplace_back(std::string(name.begin(), name.end()),
                           (flags & HANDLE_FLAG_INHERIT) != 0);
    }
    return files;
}

// Every file is opened with a handle no child program inherits.
TEST_F(WindowsFilesTest, AChildProgramInheritsNoOpenFile) {
    pc_.put_file("READ.TXT", "line\r\n");
    pc::TextReader reader;
    pc::TextWriter writer;
    pc::RecordFile records;
    pc::TemporaryFile copy;
    ASSERT_EQ(reader.open("READ.TXT"), 0);
    ASSERT_EQ(writer.append("HANG.TXT"), 0);
    ASSERT_EQ(records.create("FLIPSTK.DAT", sizeof(Record)), 0);
    ASSERT_EQ(copy.create("SCORES.ANS", "FS??????.TMP"), 0);
    const std::vector<std::string> here = pc_.names();
    std::vector<std::string> seen;
    for (const auto& [name, inherited] : open_files()) {
        if (std::find(here.begin(), here.end(), name) == here.end()) continue;
        EXPECT_FALSE(inherited) << name;
        seen.push_back(name.starts_with("FS") && name.ends_with(".TMP") ? "the copy" : name);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"FLIPSTK.DAT", "HANG.TXT", "READ.TXT", "the copy"}));
}

// ---------------------------------------------------------------------------
// Replaced and deleted while open

// A node that has the file open (and another program that has it open as
// this door's files are opened) does not keep it from being replaced
// whole: the name gives the new file at once, the open file reads on as
// it was, and nothing is left in the folder once it is closed.
TEST_F(WindowsFilesTest, AFileOpenElsewhereIsReplacedWhole) {
    pc_.put_file("MONTH.DAT", "11\r\n");
    pc::RecordFile node;
    ASSERT_EQ(node.open("MONTH.DAT", 4), 0);
    HANDLE other = CreateFileW(L"MONTH.DAT", GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    pc::write_whole_file("month.dat", "FS??????.TMP", "12\r\n");
    EXPECT_EQ(pc_.read_file("MONTH.DAT"), "12\r\n");
    EXPECT_FALSE(node.is_still_named());
    char old[4] = {};
    node.read(old);
    EXPECT_EQ(std::string(old, 4), "11\r\n");

    CloseHandle(other);
    node.close();
    EXPECT_EQ(pc_.names(), std::vector<std::string>{"MONTH.DAT"});
}

// A file deleted while open elsewhere gives up its name at once: a new
// file can take it while the old one is still read.
TEST_F(WindowsFilesTest, AFileDeletedWhileOpenFreesItsName) {
    pc_.put_file("LMONTH.ANS", "last month");
    pc_.put_file("SCORES.ANS", "this month");
    pc::TextReader reader;
    ASSERT_EQ(reader.open("LMONTH.ANS"), 0);
    ASSERT_EQ(pc::delete_file("LMONTH.ANS"), 0);
    EXPECT_FALSE(pc::is_file("LMONTH.ANS"));
    EXPECT_EQ(pc::rename_file("SCORES.ANS", "LMONTH.ANS"), 0);
    EXPECT_EQ(reader.read_line(), "last month");
    reader.close();
    EXPECT_EQ(pc_.read_file("LMONTH.ANS"), "this month");
    EXPECT_EQ(pc_.names(), std::vector<std::string>{"LMONTH.ANS"});

    pc_.put_file("READONLY.DAT", "kept");
    SetFileAttributesW(L"READONLY.DAT", FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(pc::delete_file("READONLY.DAT"), 5);
    EXPECT_EQ(pc_.read_file("READONLY.DAT"), "kept");
    SetFileAttributesW(L"READONLY.DAT", FILE_ATTRIBUTE_NORMAL);
}

// ---------------------------------------------------------------------------
// Locks

// The lock keeps the locks of other handles out until it is let go, and a
// lock is waited for; the file's bytes stay open to every handle
// meanwhile, as another node reads the player file without locking it.
TEST_F(WindowsFilesTest, ALockIsWaitedForUntilAnotherHandleLetsGo) {
    pc_.put_file("FLIPSTK.DAT", std::string(45, 'a'));
    pc::RecordFile first, second;
    ASSERT_EQ(first.open("FLIPSTK.DAT", sizeof(Record)), 0);
    ASSERT_EQ(second.open("flipstk.dat", sizeof(Record)), 0);
    first.lock();
    Record r;
    second.read(&r);
    EXPECT_EQ(r.bytes[0], 'a');
    const Record b = record_of('b');
    second.write(&b);
    EXPECT_EQ(second.record_count(), 2);

    std::atomic<bool> let_go{false};
    std::thread holder([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        let_go = true;
        first.unlock();
    });
    second.lock();
    EXPECT_TRUE(let_go) << "the lock was had while another handle held it";
    holder.join();
    second.unlock();

    first.lock();
    first.close();
    second.lock();  // the close let go of it
    second.close();
}

// A lock another process holds is waited for, and ends with the process,
// however it ends.
TEST_F(WindowsFilesTest, ALockOfAnotherProcessEndsWithIt) {
    pc_.put_file("FLIPSTK.DAT", std::string(45, 'a'));
    Child child("lock FLIPSTK.DAT 300");
    ASSERT_TRUE(child.holds());
    pc::RecordFile file;
    ASSERT_EQ(file.open("FLIPSTK.DAT", sizeof(Record)), 0);
    file.lock();
    EXPECT_TRUE(pc::is_file("LETTING_GO")) << "the lock was had while the child held it";
}

// A copy its writer left when it was killed is removed by the next writer
// in the folder, but not while its writer lives and holds it.
TEST_F(WindowsFilesTest, ACopyAKilledWriterLeftIsRemovedByTheNextWriter) {
    pc_.put_file("SCORES.ANS", "old");
    Child writer("copy SCORES.ANS");
    ASSERT_TRUE(writer.holds());
    std::string copy;
    for (const std::string& name : pc_.names())
        if (name.starts_with("FS")) copy = name;
    ASSERT_FALSE(copy.empty());
    ASSERT_TRUE(make_older(copy));

    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "new\r\n");
    EXPECT_EQ(read_shared(copy), "half") << "the writer still holds it";
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "new\r\n");

    writer.kill();
    pc::write_whole_file("SCORES.ANS", "FS??????.TMP", "newer\r\n");
    EXPECT_EQ(pc_.names(), (std::vector<std::string>{"HELD", "SCORES.ANS"}));
    EXPECT_EQ(pc_.read_file("SCORES.ANS"), "newer\r\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--child") {
        return child_main(std::vector<std::string>(argv + 2, argv + argc));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
