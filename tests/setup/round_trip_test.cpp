// A configuration written by the setup program, read back by the door: the
// settings are the ones the answers asked for, and the door started with
// it goes to the drop-file reader of the BBS chosen.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "door/config.h"
#include "door/state.h"
#include "game/flow.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "setup/writer.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace {

using setup::SetupAnswers;
using testpc::TestPc;

// Both halves share one folder: the setup writer puts STAKZ2.CFG there and the door's own reader
// fills door::state from it, so a keyword the two sides spell differently fails here.
TEST(RoundTrip, TheDoorReadsTheSettingsTheAnswersAskedFor) {
    struct Case {
        const char* what;
        SetupAnswers answers;
        // What the door should hold for bbs_choice, comm_routines and line_mode, which it keeps in
        // another form: choice 7 becomes spitfire, and routines 1 and line mode 1 each become
        // true. The other answers are compared directly.
        std::uint8_t bbs_type;
        bool internal, small_font;
    };
    // The rate 38400 is above 32767, so it comes back right only if neither side treats it as a
    // signed 16-bit number.
    const SetupAnswers changed{.bbs_choice = 7,
                               .bbs_file = "d:\\sf\\sfdoors.dat",
                               .com_port = 3,
                               .comm_routines = 1,
                               .locked_baud = 38400,
                               .bbs_name = "my bbs",
                               .sysop_first = "Ann",
                               .sysop_last = "O'neil",
                               .line_mode = 1};
    const Case cases[] = {
        {"the defaults", SetupAnswers{}, door::bbs::dorinfo, false, false},
        {"every answer changed", changed, door::bbs::spitfire, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        // door::state is global and outlives each TestPc, so it is reset before the next case is
        // read.
        testpc::reset_flipstk();
        setup::write_node_config(2, c.answers);
        door::read_config("STAKZ2.CFG");
        const door::DoorState& s = door::state;
        EXPECT_EQ(s.bbs_type, c.bbs_type);
        // The path is the one answer that changes on the way: "d:\\sf\\sfdoors.dat" comes back as
        // "D:\\SF\\SFDOORS.DAT".
        std::string upper_path = c.answers.bbs_file.str();
        for (char& ch : upper_path) ch = static_cast<char>(std::toupper(ch));
        EXPECT_EQ(s.bbs_file, upper_path);
        EXPECT_EQ(s.com_port, c.answers.com_port);
        EXPECT_EQ(s.internal_driver, c.internal);
        EXPECT_EQ(s.locked_baud, c.answers.locked_baud);
        EXPECT_EQ(s.sysop_first, c.answers.sysop_first.view());
        EXPECT_EQ(s.sysop_last, c.answers.sysop_last.view());
        EXPECT_EQ(s.screen_43_lines, c.small_font);
        EXPECT_EQ(s.restore_25_lines, c.small_font) << "25EXIT goes with 43LINE";
        // Nothing but read_config has run since the file was written, so reading 43LINE must
        // itself switch the screen to 50 rows.
        EXPECT_EQ(pc::screen.rows(), c.small_font ? 50 : 25);
        // The fixed settings.
        EXPECT_TRUE(s.status_enabled);
        // No answer feeds these values, so both cases expect the same ones.
        EXPECT_EQ(s.status_back, 1);
        EXPECT_EQ(s.status_fore, 15);
        EXPECT_EQ(s.default_fore, 7);
        EXPECT_EQ(s.default_back, 0);
        EXPECT_EQ(s.end_chat_text, "Thanks for chatting!");
        EXPECT_EQ(s.max_plays_text, "3");
        EXPECT_EQ(s.start_cash_text, "100");
    }
}

// Started as the batch file starts it (with the node number), the door
// reads the node's configuration and goes to the chosen BBS's reader,
// which names the drop file the sysop gave, upper-cased.
TEST(RoundTrip, TheDoorGoesToTheDropFileReaderOfTheChosenBBS) {
    const std::string path = "e:\\bbs\\drop.fil";
    const std::string upper = "E:\\BBS\\DROP.FIL";
    // Indexed by bbs_choice. The comparison is case-sensitive, so "Cannot Find" (5) and "Cannot
    // find" (1, 2 and 9) are different messages.
    const std::string says[10] = {
        "Unable to Access " + upper,
        "Cannot find " + upper,
        "Cannot find " + upper,
        "Cannot Open " + upper,
        "Can't read system file " + upper,
        "Cannot Find " + upper,
        "Error Accessing " + upper + "!",
        "Error Accessing " + upper + "!",
        "Cannot Find " + upper + "!",
        "Cannot find " + upper,
    };
    for (std::int16_t choice = 0; choice <= 9; ++choice) {
        SCOPED_TRACE(choice);
        TestPc pc;
        testpc::reset_flipstk();
        SetupAnswers answers;
        answers.bbs_choice = choice;
        answers.bbs_file = path;
        setup::write_node_config(4, answers);
        // The writer's progress line is still on the screen; clearing it leaves only what the door
        // prints.
        pc::screen.clear_window();
        // The argument must match the node written above, as it selects STAKZ4.CFG.
        pc::set_command_line({"4"});
        // No drop file is put in the folder, so the chosen reader fails and names the path it
        // tried; the program still ends with 0.
        EXPECT_EQ(pc.run(game::run_game), 0);
        bool shown = false;
        // The row of the message is not fixed here, so every row is searched, but the whole row
        // has to match.
        for (int row = 1; row <= pc::screen.rows(); ++row)
            shown |= TestPc::row(row) == says[choice];
        EXPECT_TRUE(shown) << "row 1: " << TestPc::row(1) << "\nrow 2: " << TestPc::row(2);
    }
}

}  // namespace
