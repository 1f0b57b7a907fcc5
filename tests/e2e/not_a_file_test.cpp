// Names the door reads that are there but are no file: a device that gives
// bytes without end (a link to /dev/zero), a FIFO that nobody writes, and a
// folder. The real FLIPSTK under a pty: each such configuration, drop file,
// PCBOARD.SYS, WELCOME.ANS and FLIPSTK.DOC gets the message the door has
// for that file when it cannot be read, and the door goes on or ends at
// once instead of hanging; a SIGTERM while a long file is read ends it at
// once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;
using testpc::Folder;
using testpc::PtyRun;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";

// Every end of the door waits 2 seconds first; other tests run beside
// these ones.
constexpr int end_bound_ms = 8000;

enum class Kind { device, fifo, folder };

const char* name_of(Kind kind) {
    switch (kind) {
        case Kind::device:
            return "a device without end";
        case Kind::fifo:
            return "a FIFO without a writer";
        case Kind::folder:
            return "a folder";
    }
    return "";
}

void make(const Folder& folder, const std::string& name, Kind kind) {
    const fs::path path = fs::path(folder.path()) / name;
    switch (kind) {
        case Kind::device:
            fs::create_symlink("/dev/zero", path);
            break;
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::folder:
            fs::create_directory(path);
            break;
    }
}

testpc::RunOptions in_folder(const Folder& folder) {
    testpc::RunOptions options;
    options.folder = folder.path();
    // The GT-Power reader's own folder, where no GTUSER.BBS is.
    options.environment = {"GTPATH=GT"};
    return options;
}

// A file the start-up reads, as the configuration names it (or the
// configuration itself, with no configuration lines), and the message for
// it as a folder, which is no file at all, and as anything else that is
// there but cannot be read as one.
struct StartUpFile {
    std::string configuration;  // empty: the configuration is the file
    std::string name;
    std::string as_folder;
    std::string unreadable;
};

StartUpFile drop_file(const std::string& type, const std::string& name,
                      const std::string& as_folder, const std::string& unreadable) {
    return {"BBSTYPE " + type + "\r\nBBSFILE " + name + "\r\n", name, as_folder, unreadable};
}

std::vector<StartUpFile> start_up_files() {
    return {
        {"", "STAKZ1.CFG", "Unable To Open STAKZ1.CFG!", "Unable To Open STAKZ1.CFG!"},
        drop_file("QUICK", "DORINFO1.DEF", "Cannot find DORINFO1.DEF", "Can't open DORINFO1.DEF"),
        drop_file("WWIV", "CHAIN.TXT", "Cannot Find CHAIN.TXT", "Error Accessing CHAIN.TXT"),
        drop_file("PHOENIX", "INFO.BBS", "Cannot find INFO.BBS", "Cannot find INFO.BBS"),
        drop_file("WILDCAT", "CALLINFO.BBS", "Cannot Find CALLINFO.BBS!",
                  "Error Accessing CALLINFO.BBS"),
        drop_file("GAP", "DOOR.SYS", "Error Accessing DOOR.SYS!", "Error Accessing DOOR.SYS!"),
        drop_file("SPITFIRE", "SFDOORS.DAT", "Error Accessing SFDOORS.DAT!",
                  "Error Accessing SFDOORS.DAT!"),
        drop_file("GT", "GTUSER.BBS", "Unable to Access GTUSER.BBS", "Unable to Access GTUSER.BBS"),
        drop_file("DOOR32", "DOOR32.SYS", "Cannot Find DOOR32.SYS!", "Error Accessing DOOR32.SYS!"),
        drop_file("PCB12", "PCBOARD.SYS", "Can't read system file PCBOARD.SYS",
                  "Can't read system file PCBOARD.SYS"),
        drop_file("PCB14", "PCBOARD.SYS", "Cannot Open PCBOARD.SYS",
                  "...Unable to open PCBOARD.SYS file..."),
    };
}

// One start of the door on a node-1 call, in a folder of its own.
struct Start {
    StartUpFile file;
    Folder folder;
    std::unique_ptr<PtyRun> run;
};

// Reads every run's output until each has ended or the time is up, so that
// no run stalls on a full terminal meanwhile.
void wait_for_all(std::vector<std::unique_ptr<Start>>& starts, int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        bool any_running = false;
        for (auto& start : starts) {
            start->run->pump(5);
            any_running = start->run->running() || any_running;
        }
        if (!any_running || std::chrono::steady_clock::now() > until) return;
    }
}

TEST(NotAFile, EachStartUpFileThatIsNoFileEndsTheStartWithItsMessageAtOnce) {
    for (Kind kind : {Kind::device, Kind::fifo, Kind::folder}) {
        SCOPED_TRACE(name_of(kind));
        std::vector<std::unique_ptr<Start>> starts;
        for (const StartUpFile& file : start_up_files()) {
            auto start = std::make_unique<Start>();
            start->file = file;
            if (!file.configuration.empty()) start->folder.put("STAKZ1.CFG", file.configuration);
            ASSERT_NO_FATAL_FAILURE(make(start->folder, file.name, kind));
            start->run = std::make_unique<PtyRun>(flipstk, std::vector<std::string>{"1"},
                                                  in_folder(start->folder));
            starts.push_back(std::move(start));
        }
        wait_for_all(starts, end_bound_ms);
        for (auto& start : starts) {
            SCOPED_TRACE(start->file.configuration + start->file.name);
            const std::string& message =
                kind == Kind::folder ? start->file.as_folder : start->file.unreadable;
            PtyRun& run = *start->run;
            const int status = run.wait_end(0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << (status == -1 ? "the door did not end" : "the end's status: ") << status;
            EXPECT_TRUE(run.shows(message)) << run.output();
        }
    }
}

// A sysop's local logon with a welcome screen and instructions that are no
// files: each is reported as missing and the game goes on to its end.
TEST(NotAFile, AWelcomeScreenAndInstructionsThatAreNoFilesAreReportedAndTheGameGoesOn) {
    for (Kind kind : {Kind::device, Kind::fifo, Kind::folder}) {
        SCOPED_TRACE(name_of(kind));
        Folder folder;
        folder.put("STAKZ1.CFG", "BBSTYPE RA\r\n");
        ASSERT_NO_FATAL_FAILURE(make(folder, "WELCOME.ANS", kind));
        ASSERT_NO_FATAL_FAILURE(make(folder, "FLIPSTK.DOC", kind));
        PtyRun run(flipstk, {"/L"}, in_folder(folder));
        for (const auto& [shown, keys] :
             {std::pair{"Please enter your first name:", "Anna\r"},
              {"Please enter your last name:", "Carter\r"},
              {"File (WELCOME.ANS) is missing!  Please inform your sysop!", ""},
              {"Press [Any Key] To Continue:", "x"},
              {"Would you like instructions", "Y"},
              {"File (FLIPSTK.DOC) is missing!  Please inform your sysop!", ""},
              {"Press [Any Key] To Continue:", "x"},
              {"Players Current Stats", "x"},
              {"or enter your bet:", "Q\r"},
              {"Total Winnings", "x"}}) {
            ASSERT_TRUE(run.pump_until([&] { return run.shows(shown); }, end_bound_ms)) << shown;
            run.send(keys);
        }
        testpc::expect_clean_end(run, end_bound_ms);
    }
}

// A SIGTERM while the door reads a file that takes long (a welcome screen
// of a terabyte without a line end, a file with holes that costs no disk)
// ends the door at once through its exit chain, whose handler waits its 2
// seconds, with the code a SIGTERM gives.
TEST(NotAFile, ASigtermWhileALongFileIsReadEndsTheDoorAtOnce) {
    Folder folder;
    folder.put("STAKZ1.CFG", "BBSTYPE RA\r\n");
    folder.put("WELCOME.ANS", "");
    fs::resize_file(fs::path(folder.path()) / "WELCOME.ANS", std::uintmax_t{1} << 40);
    PtyRun run(flipstk, {"/L"}, in_folder(folder));
    for (const auto& [shown, keys] : {std::pair{"Please enter your first name:", "Anna\r"},
                                      {"Please enter your last name:", "Carter\r"},
                                      {"Logging in Ansi User....", ""}}) {
        ASSERT_TRUE(run.pump_until([&] { return run.shows(shown); }, end_bound_ms)) << shown;
        run.send(keys);
    }
    // The welcome screen's listing begins once the 2-second pause after
    // that line is over; the screen is not drawn again while it reads.
    run.pump(2600);
    ASSERT_TRUE(run.running());

    ::kill(run.pid(), SIGTERM);
    const auto signalled = std::chrono::steady_clock::now();
    const int status = run.wait_end(end_bound_ms);
    ASSERT_NE(status, -1) << "the door did not end";
    EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::milliseconds(1900))
        << "the exit handler did not wait";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

}  // namespace
