// The sysop's shell on the test PC, whose console is headless: the line is
// closed and opened again around it, a failed re-open is said on the local
// screen only, a local call makes no line call at all, and with no console
// to hand over no command interpreter runs. (The interpreter on a real
// console is run in tests/e2e/sysop_test.cpp.)
#include "door/shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/exit.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/environment.h"
#include "tests/support/far_end.h"
#include "tests/support/marking_program.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using door::state;
using testpc::TestPc;

// COMSPEC names a program that leaves a mark in the folder when it runs.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(false);
        testpc::set_environment("COMSPEC", testpc::put_marking_program(pc.folder()));
        pc::screen.write_at(5, 1, "the game's screen", 0x07);
    }
    void TearDown() override {
        testpc::unset_environment("COMSPEC");
        testpc::reset_flipstk();
    }

    void caller_on_the_line() {
        testpc::connect_caller(pc, far);
        state.line_up = true;
        state.caller_baud = 2400;
    }

    // The line carries both ways: a byte from the caller is read, and the
    // door's text reaches the caller.
    void expect_line_works(const std::string& text) {
        ASSERT_EQ(testpc::write_far(far, "k"), 1);
        EXPECT_EQ(door::read_key(), 'k');
        door::write_text(text);
        EXPECT_EQ(pc.line_received(far), text);
    }

    static std::vector<std::string> screen_rows() {
        std::vector<std::string> rows;
        for (int r = 1; r <= 25; ++r) rows.push_back(TestPc::row(r));
        return rows;
    }

    // A shell that runs nothing and says nothing on the local screen.
    void shell_without_interpreter() {
        const std::vector<std::string> before = screen_rows();
        door::dos_shell();
        EXPECT_EQ(screen_rows(), before);
        EXPECT_FALSE(pc.has_file("RAN"));
    }

    TestPc pc;
    int far = -1;
};

// A line lies on COM1, but the call is local: the shell touches no line
// (a line call would have opened the FOSSIL there).
TEST_F(Shell, InLocalModeNoLineCallAtAll) {
    far = pc.attach_line(0);
    state.line_port = 0;

    shell_without_interpreter();

    EXPECT_EQ(serial::line_state.driver, serial::LineDriver::none);
    EXPECT_FALSE(state.line_up);
    EXPECT_EQ(pc.line_received(far), "");
}

// Two shells in a row: each closes the line and opens it again, and the
// call goes on over it. A headless door has no console to give the
// interpreter, so it is not run, and nothing is said.
TEST_F(Shell, TwoShellsInARowEachCloseAndReopenTheLine) {
    caller_on_the_line();
    for (int shell = 1; shell <= 2; ++shell) {
        SCOPED_TRACE(shell);
        shell_without_interpreter();
        EXPECT_TRUE(state.line_up);
        EXPECT_EQ(serial::line_state.driver, serial::LineDriver::fossil);
        expect_line_works("after shell " + std::to_string(shell));
    }
}

// The FOSSIL gone after the shell: the sysop is told on the local screen
// only, and the door goes on over the same line calls, which the BIOS
// answers. A later shell tries the FOSSIL again.
TEST_F(Shell, AFailedReopenIsSaidLocallyAndTheCallGoesOn) {
    caller_on_the_line();
    pc::set_fossil_resident(false);
    const std::string stolen = "Somebody stole the Fossil driver! Switching to BIOS comm.";
    pc::screen.move_cursor(1, 10);

    door::dos_shell();
    EXPECT_FALSE(state.line_up);
    EXPECT_EQ(TestPc::row(10), stolen);
    door::dos_shell();
    EXPECT_FALSE(state.line_up);
    EXPECT_EQ(TestPc::row(11), stolen);
    EXPECT_EQ(pc.line_received(far), "");
    door::write_text("still here");
    EXPECT_EQ(pc.line_received(far), "still here");

    pc::set_fossil_resident(true);
    shell_without_interpreter();
    EXPECT_TRUE(state.line_up);
    expect_line_works("fossil back");
}

// The call ends after the FOSSIL went missing in a shell: the end still
// closes the line down as after any FOSSIL call, and what the door sent
// before reaches the caller.
TEST_F(Shell, TheEndClosesALineTheReopenLeftToTheBios) {
    caller_on_the_line();
    pc::set_fossil_resident(false);
    pc::screen.move_cursor(1, 10);

    const int code = pc.run([] {
        pc::add_exit_handler(door::exit_handler);
        door::dos_shell();
        door::write_line("Goodbye!");
        pc::halt(0);
    });

    EXPECT_EQ(code, 0);
    EXPECT_EQ(TestPc::row(10), "Somebody stole the Fossil driver! Switching to BIOS comm.");
    EXPECT_EQ(TestPc::row(12), "De-Initializing Fossil Driver.");
    EXPECT_EQ(serial::line_state.driver, serial::LineDriver::none) << "the line is closed";
    EXPECT_EQ(pc.line_received(far), "Goodbye!\r\n");
}

}  // namespace
