// The DOS process services on any system: the exit chain and the ends of a
// program, the command line, and the time slice.
#include "pc/dos.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/screen.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::end_code;
using testpc::TestPc;

// The order in which exit handlers ran.
std::vector<std::string> ran;

void record_on_exit(const std::string& name) {
    // The name is captured by copy, since the handler runs long after the caller's temporary
    // string is gone.
    pc::add_exit_handler([name] { ran.push_back(name); });
}

class DosTest : public ::testing::Test {
  protected:
    // The list is shared by the whole file, so names left by an earlier test must go before the
    // next one compares it.
    void SetUp() override { ran.clear(); }
    TestPc pc_;
};

// ---------------------------------------------------------------------------
// The exit chain

TEST_F(DosTest, ExitChainRunsNewestFirstAndEachHandlerOnce) {
    record_on_exit("first");
    record_on_exit("second");
    record_on_exit("third");

    EXPECT_EQ(end_code([] { pc::halt(3); }), 3);
    EXPECT_EQ(ran, (std::vector<std::string>{"third", "second", "first"}));
    EXPECT_EQ(pc::exit_code(), 3);

    // The first halt used up the chain, so this one changes the exit code but adds no names to the
    // three.
    EXPECT_EQ(end_code([] { pc::halt(4); }), 4);
    EXPECT_EQ(ran.size(), 3u) << "a handler ran twice";
}

TEST_F(DosTest, HaltInsideAHandlerSetsTheCodeAndTheChainGoesOn) {
    record_on_exit("first");
    pc::add_exit_handler([] {
        ran.push_back("halting");
        pc::halt(7);
    });
    record_on_exit("last registered");

    // The 7 from the middle handler replaces the 1 that began the ending, and "first", registered
    // earlier, still runs after it.
    EXPECT_EQ(end_code([] { pc::halt(1); }), 7);
    EXPECT_EQ(ran, (std::vector<std::string>{"last registered", "halting", "first"}));
    EXPECT_EQ(pc::exit_code(), 7);
}

TEST_F(DosTest, FailuresInsideHandlersEndWithTheirCodeAndTheChainGoesOn) {
    record_on_exit("first");
    pc::add_exit_handler([] { throw std::runtime_error("line gone"); });
    record_on_exit("middle");
    pc::add_exit_handler([] { pc::run_error(101); });

    // Traced newest first: run_error(101) writes row 1, "middle" runs, the exception writes its
    // text and error 255 on rows 2 and 3, then "first" runs. The last failure sets the code, so
    // 255 replaces both 0 and 101.
    EXPECT_EQ(end_code([] { pc::halt(0); }), 255);
    EXPECT_EQ(ran, (std::vector<std::string>{"middle", "first"}));
    EXPECT_EQ(TestPc::row(1), "Runtime error 101");
    EXPECT_EQ(TestPc::row(2), "line gone");
    EXPECT_EQ(TestPc::row(3), "Runtime error 255");
}

TEST_F(DosTest, RunErrorWritesAtTheCursorAndEndsWithTheNumber) {
    record_on_exit("handler");
    // The text ends in a blank and leaves the cursor in column 21, so the error message must carry
    // on in the same row and then move to the start of row 2.
    pc::screen.write("Reading FLIPSTK.DAT ");

    EXPECT_EQ(end_code([] { pc::run_error(100); }), 100);
    EXPECT_EQ(TestPc::row(1), "Reading FLIPSTK.DAT Runtime error 100");
    EXPECT_EQ(pc::screen.cursor_row(), 2);
    EXPECT_EQ(pc::screen.cursor_column(), 1);
    EXPECT_EQ(ran, std::vector<std::string>{"handler"});
    EXPECT_EQ(pc::exit_code(), 100);
}

TEST_F(DosTest, RunErrorOnAFileNamesTheFileInALineBeforeTheNumber) {
    record_on_exit("handler");
    EXPECT_EQ(end_code([] { pc::run_error(106, "MONTH.DAT"); }), 106);
    EXPECT_EQ(TestPc::row(1), "Error in file MONTH.DAT.");
    EXPECT_EQ(TestPc::row(2), "Runtime error 106");
    EXPECT_EQ(ran, std::vector<std::string>{"handler"});
    EXPECT_EQ(pc::exit_code(), 106);
}

// ---------------------------------------------------------------------------
// Command line

TEST_F(DosTest, CommandLineParameters) {
    // Longer than the 255 characters that param_str gives back, to show that the rest is cut off.
    // It is a named string because argv needs writable memory that outlives the call.
    std::string long_argument(300, 'x');
    char program_name[] = "/bbs/doors/flipstk";
    char node[] = "1";
    char local[] = "/L";
    char* argv[] = {program_name, node, local, long_argument.data(), nullptr};
    // The count of 4 includes the program name, which is parameter 0, so param_count gives 3.
    pc::set_command_line(4, argv);

    EXPECT_EQ(pc::param_count(), 3);
    EXPECT_EQ(pc::param_str(0), "/bbs/doors/flipstk");
    EXPECT_EQ(pc::param_str(1), "1");
    EXPECT_EQ(pc::param_str(2), "/L");
    EXPECT_EQ(pc::param_str(3), std::string(255, 'x'));
    // An index past the end or below zero gives an empty string, not an error.
    EXPECT_EQ(pc::param_str(4), "");
    EXPECT_EQ(pc::param_str(-1), "");

    // This form replaces only the parameters: the program name from the earlier argv stays as
    // parameter 0.
    pc::set_command_line(std::vector<std::string>{"/S"});
    EXPECT_EQ(pc::param_count(), 1);
    EXPECT_EQ(pc::param_str(0), "/bbs/doors/flipstk");
    EXPECT_EQ(pc::param_str(1), "/S");

    pc::reset_pc();
    EXPECT_EQ(pc::param_count(), 0);
    EXPECT_EQ(pc::param_str(1), "");
}

// ---------------------------------------------------------------------------
// The time slice

TEST_F(DosTest, GivingUpTheTimeSliceWaitsOneMillisecond) {
    std::int64_t start = pc_.clock.milliseconds();
    // A thousand calls must add up to exactly 1000 ms on the PC's clock, so even a small rounding
    // error in each wait would show.
    for (int i = 0; i < 1000; ++i) pc::give_up_time_slice();
    EXPECT_EQ(pc_.clock.milliseconds() - start, 1000);
}

}  // namespace
