// The sysop's terminal goes away under a running door (its window closed,
// its ssh session dropped): the door started by a shell script in a pty,
// as BBSes start doors, and the pty's master closed. A local call ends as a
// terminal's hang-up ends it; a remote call goes on without a console, and
// nothing is written to the dead terminal again. Whatever the door was at:
// a key wait, chat, a shell of Alt-D.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/caller_line.h"
#include "tests/support/door_bytes.h"
#include "tests/support/drop_files.h"
#include "tests/support/file_bytes.h"
#include "tests/support/folder.h"
#include "tests/support/player_file.h"
#include "tests/support/pty_run.h"
#include "tests/support/terminal_writes.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";
const std::string stakeview = std::string(FLIPSTK_BINARY_DIR) + "/stakeview";
constexpr int timeout_ms = 20000;
constexpr int door_fd = 7;

using testpc::without_sequences;

// The door's process: the only child of the script's shell.
pid_t child_of(pid_t parent) {
    const std::string children = testpc::file_bytes("/proc/" + std::to_string(parent) + "/task/" +
                                                    std::to_string(parent) + "/children");
    return static_cast<pid_t>(std::atol(children.c_str()));
}

// Where the door is when its terminal goes away.
enum class At { key_wait, chat, shell };

const char* name_of(At at) {
    return at == At::key_wait ? "at a key wait" : at == At::chat ? "in chat" : "in a shell";
}

// A node whose door a shell script starts in a pty, as a BBS does: a local
// call of the sysop's (/S), or a remote one of Anna Carter's on a socket
// named by DOOR32.SYS. The orphaned door comes to this test once the
// script's shell has gone with the terminal, so that its end is seen. The
// programs' writes to the terminal are counted.
class ScriptedDoor {
  public:
    explicit ScriptedDoor(bool remote) : remote_(remote) {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        for (const char* name : {"WELCOME.ANS", "FLIPSTK.DOC"})
            fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / name,
                          fs::path(folder_.path()) / name);
        const std::string money_100("\x87\x00\x00\x00\x00\x48", 6);
        folder_.put("FLIPSTK.DAT", testpc::player_record("Anna Carter", 2, money_100, 142842));
        testpc::RunOptions options;
        options.folder = folder_.path();
        options.environment = {"TZ=UTC0", "COMSPEC=/bin/sh", "PS1=shell$ "};
        for (const std::string& entry : terminal_writes_.environment())
            options.environment.push_back(entry);
        std::string command = flipstk + " /S";
        if (remote_) {
            folder_.put("DOOR32.SYS",
                        testpc::fixture("DOOR32.SYS").set(2, std::to_string(door_fd)).bytes());
            folder_.put("STAKZ1.CFG", "BBSTYPE DOOR32\r\nBBSFILE DOOR32.SYS\r\nMAXTIME 40\r\n");
            int ends[2];
            EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            caller_ = std::make_unique<testpc::CallerLine>(ends[0]);
            options.inherited = {{ends[1], door_fd}};
            command = flipstk + " 1";
            script_ = std::make_unique<testpc::PtyRun>(
                "/bin/sh", std::vector<std::string>{"-c", command + "; echo after the door"},
                options);
            ::close(ends[1]);
        } else {
            // /S names its configuration STAKZ/S.CFG.
            fs::create_directory(fs::path(folder_.path()) / "STAKZ");
            folder_.put("STAKZ/S.CFG", "SYSOPFIRST Pat\r\nSYSOPLAST Sysop\r\n");
            script_ = std::make_unique<testpc::PtyRun>(
                "/bin/sh", std::vector<std::string>{"-c", command + "; echo after the door"},
                options);
        }
        EXPECT_TRUE(pump_until([&] { return script_->shows("Press [Any Key] To Continue:"); }))
            << screen();
        door_ = child_of(script_->pid());
        EXPECT_GT(door_, 0);
    }
    ~ScriptedDoor() {
        if (door_ > 0 && !ended_) {
            ::kill(door_, SIGKILL);
            ::waitpid(door_, nullptr, 0);
        }
    }
    ScriptedDoor(const ScriptedDoor&) = delete;
    ScriptedDoor& operator=(const ScriptedDoor&) = delete;

    testpc::PtyRun& terminal() { return *script_; }
    testpc::CallerLine& caller() { return *caller_; }
    pid_t door() const { return door_; }
    // The door's writes to its terminal so far.
    std::int64_t terminal_writes() const { return terminal_writes_.of(door_); }
    std::string folder() const { return folder_.path(); }

    std::string screen() const {
        std::string all;
        for (int r = 1; r <= 25; ++r) all += script_->row(r) + "\n";
        return all;
    }
    bool pump_until(const std::function<bool()>& done, int ms = timeout_ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            script_->pump(10);
            if (caller_) caller_->pump(0);
        }
        return true;
    }
    void pump_for(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pump_until([&] { return std::chrono::steady_clock::now() > until; });
    }
    // Brings the door to where its terminal will go away.
    void go_to(At at) {
        if (at == At::chat) {
            script_->send(
                "\x1b"
                "c");
            EXPECT_TRUE(pump_until([&] { return script_->shows("Chat mode enabled."); }))
                << screen();
        }
        if (at == At::shell) {
            script_->send(
                "\x1b"
                "d");
            EXPECT_TRUE(pump_until([&] { return script_->shows("shell$"); })) << screen();
        }
    }
    // The terminal's window closed: the pty's master goes.
    void close_terminal() { script_->hang_up(); }
    // The script's shell has ended of the hang-up. Only its end sends the
    // door's process group the terminal's SIGHUP, so a door that is slow to
    // be scheduled has it from then on.
    bool script_ended(int ms) { return script_->wait_end(ms) != -1; }

    // The door's exit status once it ended within the time; -1 if not.
    int door_end(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(door_, &status, WNOHANG) == door_) {
                ended_ = true;
                return status;
            }
            if (caller_) caller_->pump(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // The caller's key, and whether the text came after it in time.
    bool caller_gets_after(const std::string& keys, const std::string& text) {
        caller_->pump(0);
        const std::size_t before = caller_->received().size();
        caller_->send(keys);
        return pump_until([&] {
            return without_sequences(caller_->received().substr(before)).find(text) !=
                   std::string::npos;
        });
    }

  private:
    testpc::Folder folder_{"flipstk-terminal"};
    testpc::TerminalWrites terminal_writes_;
    bool remote_;
    std::unique_ptr<testpc::CallerLine> caller_;
    std::unique_ptr<testpc::PtyRun> script_;
    pid_t door_ = 0;
    bool ended_ = false;
};

// A local call: the door ends within moments of its terminal's hang-up,
// with SIGHUP's exit code, wherever it was.
TEST(SysopTerminal, ALocalCallEndsWhenItsTerminalGoesAway) {
    for (At at : {At::key_wait, At::chat, At::shell}) {
        SCOPED_TRACE(name_of(at));
        ScriptedDoor door(false);
        door.go_to(at);
        if (testing::Test::HasFatalFailure()) return;
        door.close_terminal();
        const int status = door.door_end(5000);
        ASSERT_NE(status, -1) << "the door did not end";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    }
}

// A remote call: the caller plays on, the door writes nothing more to its
// terminal (the status row's second-by-second update went there), a viewer
// can still attach, and the call ends as any other.
TEST(SysopTerminal, ARemoteCallGoesOnWithoutItsTerminal) {
    for (At at : {At::key_wait, At::chat, At::shell}) {
        SCOPED_TRACE(name_of(at));
        ScriptedDoor door(true);
        door.go_to(at);
        if (testing::Test::HasFatalFailure()) return;
        if (at == At::key_wait) {
            const std::int64_t alive = door.terminal_writes();
            door.pump_for(1200);
            EXPECT_GT(door.terminal_writes(), alive) << "the status row's update was not counted";
        }
        door.close_terminal();
        ASSERT_TRUE(door.script_ended(timeout_ms)) << "the script's shell outlived its terminal";
        door.pump_for(1500);
        ASSERT_EQ(door.door_end(0), -1) << "the door ended with its terminal";

        const std::int64_t writes = door.terminal_writes();
        door.pump_for(2500);
        EXPECT_EQ(door.terminal_writes(), writes) << "the door wrote on to its terminal";

        if (at == At::chat) {
            EXPECT_TRUE(door.caller_gets_after("\x1b", "Chat mode ended!"));
        }
        EXPECT_TRUE(door.caller_gets_after("x", "Players Current Stats"));

        if (at == At::key_wait) {
            testpc::RunOptions options;
            options.folder = door.folder();
            testpc::PtyRun viewer(stakeview, {"3"}, options);  // the drop file's node
            EXPECT_TRUE(door.pump_until([&] {
                viewer.pump(0);
                return viewer.shows("Players Current Stats");
            }));
            viewer.send("\x1d");
            EXPECT_NE(viewer.wait_end(timeout_ms), -1);
        }
        EXPECT_TRUE(door.caller_gets_after("x", "or enter your bet:"));
        EXPECT_TRUE(door.caller_gets_after("Q\r", "Total Winnings"));
        door.caller().send("x");
        const int status = door.door_end(timeout_ms);
        ASSERT_NE(status, -1) << "the call did not end";
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A shell that is killed cannot give the terminal's foreground back to the
// door: the door takes it back itself, and reads its sysop's keys again
// (from the background it would be stopped, or get nothing).
TEST(SysopTerminal, TheDoorTakesItsTerminalBackFromAShellThatWasKilled) {
    ScriptedDoor door(true);
    door.go_to(At::shell);
    if (testing::Test::HasFatalFailure()) return;
    door.terminal().send("kill -KILL $$\r");
    EXPECT_TRUE(door.pump_until([&] { return !door.terminal().shows("shell$"); })) << door.screen();
    door.pump_for(500);
    door.terminal().send(
        "\x1b"
        "c");
    EXPECT_TRUE(door.caller_gets_after("", "Chat mode enabled.")) << door.screen();
}

}  // namespace
