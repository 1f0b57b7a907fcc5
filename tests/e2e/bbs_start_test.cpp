// Whole starts of FLIPSTK as each BBS package hands a caller over: the
// configuration names the BBS type and its drop file, the call comes in on
// a socketpair as the COM line (or is local where the drop file says so),
// and the game runs from the door's start-up to the statistics screen, on
// the sysop's screen and down the line, and on to the caller's quit. A
// missing drop file ends the start with its reader's message and code 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "door/state.h"
#include "game/flow.h"
#include "game/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "tests/support/drop_files.h"
#include "tests/support/key_pacer.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using testpc::fixture;
using testpc::TestPc;

// One BBS type's call: what the configuration names, the drop file, where
// the call comes in, and what its reader says when the file is missing.
struct BbsCall {
    const char* type;     // BBSTYPE
    std::string file;     // BBSFILE, as the sysop configured it
    std::string written;  // where the drop file is put, under the folder
    std::string bytes;
    int port;             // the 0-based COM line of the call; -1 for a local call
    std::string missing;  // the message, the path put in by with_path
};

// A message with the configured path in place of the blank before an
// ending "!", or at the end.
std::string with_path(const std::string& text, const std::string& path) {
    if (text.back() == '!') return text.substr(0, text.size() - 1) + path + "!";
    return text + path;
}

// Every fixture is Anna Carter calling at 2400 with ANSI: on COM2, but on
// COM1 for GT-Power and PCBoard 12.
std::vector<BbsCall> calls() {
    return {
        {"PCB12", "PCBOARD.SYS", "PCBOARD.SYS", testpc::pcboard12().bytes, 0,
         "Can't read system file "},
        {"WWIV", "CHAIN.TXT", "CHAIN.TXT", fixture("CHAIN.TXT").bytes(), 1, "Cannot Find "},
        {"QUICK", "NODE1\\DORINFO1.DEF", "node1/dorinfo1.def", fixture("DORINFO1.DEF").bytes(), 1,
         "Cannot find "},
        {"PHOENIX", "INFO.BBS", "INFO.BBS", fixture("INFO.BBS").bytes(), 1, "Cannot find "},
        {"WILDCAT", "CALLINFO.BBS", "CALLINFO.BBS", fixture("CALLINFO.BBS").bytes(), 1,
         "Cannot Find !"},
        {"PCB14", "PCBOARD.SYS", "PCBOARD.SYS", testpc::pcboard14().bytes, 1, "Cannot Open "},
        {"GAP", "DOOR.SYS", "DOOR.SYS", fixture("DOOR.SYS").bytes(), 1, "Error Accessing !"},
        {"SPITFIRE", "SFDOORS.DAT", "SFDOORS.DAT", fixture("SFDOORS.DAT").bytes(), 1,
         "Error Accessing !"},
        // Found through GTPATH; BBSFILE names a file that is not there.
        {"GT", "GTUSER.BBS", "gt/GTUSER.BBS", fixture("GTUSER.BBS").bytes(), 0,
         "Unable to Access "},
        // A local call: no line at all.
        {"GAP", "DOOR.SYS", "DOOR.SYS", fixture("DOOR.SYS").set(2, "0").bytes(), -1,
         "Error Accessing !"},
    };
}

// A node-1 start on 12 January 1991 at 14:45, a quarter of an hour after
// the GT-Power caller logged on, with GTPATH pointing at the folder's gt.
class BbsStart : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* gtpath = std::getenv("GTPATH")) old_gtpath_ = gtpath;
        ::setenv("GTPATH", "GT", 1);
    }
    void TearDown() override {
        if (old_gtpath_) {
            ::setenv("GTPATH", old_gtpath_->c_str(), 1);
        } else {
            ::unsetenv("GTPATH");
        }
    }

    // Starts the door for the call on a fresh test PC and runs the game as
    // boot would, with the caller's keys paced to the waits.
    struct Run {
        Run(const BbsCall& call) {
            testpc::reset_flipstk();
            pc::use_clock(&caller);
            pc.clock.set({1991, 1, 12}, {14, 45, 0, 0});
            fs::create_directories(fs::path(pc.folder()) / "gt");
            fs::create_directories(fs::path(pc.folder()) / "node1");
            pc.put_file("STAKZ1.CFG",
                        std::string("BBSTYPE ") + call.type + "\r\nBBSFILE " + call.file + "\r\n");
            if (call.port >= 0) {
                far = pc.attach_line(call.port);
                caller.type_on_line(far, call.port);
            }
            pc::set_command_line({"1"});
        }
        ~Run() { pc::use_clock(&pc.clock); }

        int run() { return pc.run(game::run_game); }

        TestPc pc;
        testpc::KeyPacer caller{pc};
        int far = -1;
    };

    std::optional<std::string> old_gtpath_;
};

int row_of(const std::string& text) {
    for (int r = 1; r <= pc::screen.rows(); ++r) {
        if (TestPc::row(r) == text) return r;
    }
    return 0;
}

TEST_F(BbsStart, EachTypesCallerReachesTheStatisticsScreenOnBothEndsAndQuits) {
    for (const BbsCall& call : calls()) {
        SCOPED_TRACE(std::string(call.type) + (call.port < 0 ? " local" : ""));
        Run r(call);
        r.pc.put_file(call.written, call.bytes);
        r.caller.keys("x");  // the welcome
        r.caller.keys("N");  // no instructions
        const int stats = r.caller.keys("x");
        r.caller.keys("Q\r");  // at the first bet
        r.caller.keys("x");    // the rankings

        EXPECT_EQ(r.run(), 0);

        EXPECT_EQ(r.caller.keys_left(), 0u) << "the game ended before the script";
        const testpc::Shot& shot = r.caller.at(stats);
        EXPECT_EQ(shot.row(1), "Players Current Stats");
        EXPECT_EQ(shot.row(3), "Name         : Anna Carter");
        EXPECT_EQ(shot.row(5), "Last Time In : 01/12/91");
        EXPECT_EQ(shot.row(6), "Plays Left   : 2");
        EXPECT_EQ(door::state.local_mode, call.port < 0);
        EXPECT_EQ(TestPc::row(1), "Returning To BBS;  Please Wait!");
        EXPECT_NE(r.pc.read_file("FLIPSTK.DAT").find("Anna Carter"), std::string::npos);
        if (r.far >= 0) {
            EXPECT_EQ(door::state.line_port, call.port);
            const std::string line = r.pc.line_received(r.far);
            EXPECT_NE(line.find("\x1b[1;1HPlayers Current Stats"), std::string::npos);
            EXPECT_NE(line.find("\x1b[3;1HName         : Anna Carter\x1b[4;1H"), std::string::npos);
            EXPECT_NE(line.find("Returning To BBS;  Please Wait!"), std::string::npos);
        }
    }
}

TEST_F(BbsStart, EachTypesMissingDropFileEndsTheStartWithItsReadersMessageAndZero) {
    for (const BbsCall& call : calls()) {
        SCOPED_TRACE(std::string(call.type) + (call.port < 0 ? " local" : ""));
        Run r(call);

        EXPECT_EQ(r.run(), 0);

        EXPECT_NE(row_of(with_path(call.missing, call.file)), 0)
            << "row 1: " << TestPc::row(1) << "\nrow 2: " << TestPc::row(2);
        EXPECT_EQ(row_of("Players Current Stats"), 0);
        EXPECT_FALSE(r.pc.has_file("FLIPSTK.DAT"));
        EXPECT_FALSE(door::state.line_up);
        if (r.far >= 0) {
            EXPECT_EQ(r.pc.line_received(r.far), "");
        }
    }
}

}  // namespace
