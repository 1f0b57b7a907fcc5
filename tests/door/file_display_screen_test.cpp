// Showing a file page by page as both screens show it: the caller's
// rendered from what it received by a terminal emulator (libvterm).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "door/file_display.h"
#include "door/state.h"
#include "pc/screen.h"
#include "tests/door/file_display_fixture.h"
#include "tests/support/caller_screen.h"
#include "tests/support/test_pc.h"

namespace {

using namespace showfiletest;
using testpc::TestPc;

class ShowFile : public ShowFileCall {};

// The line after the prompt is shorter than the prompt: on both screens
// it stands alone on its row, for a caller with ANSI (an erase to the
// line's end) and without (blanks backed over).
TEST_F(ShowFile, PromptIsErasedOnBothScreensAndTheListingGoesOn) {
    for (const bool ansi : {true, false}) {
        SCOPED_TRACE(ansi ? "ANSI" : "no ANSI");
        door::state.caller_ansi = ansi;
        pc::screen.clear_window();
        pc.put_file("LIST.TXT", numbered_lines(1, 21));
        when("? ", "x");
        const std::size_t before = received().size();
        door::show_file("LIST.TXT");
        EXPECT_EQ(TestPc::row(20), "line 20");
        EXPECT_EQ(TestPc::row(21), "line 21");  // written over the erased prompt
        EXPECT_EQ(pc::screen.attribute() & 0x0F, 9);
        testpc::CallerScreen caller;
        caller.feed(received().substr(before));
        EXPECT_EQ(caller.row(20), "line 20");
        EXPECT_EQ(caller.row(21), "line 21");
    }
}

}  // namespace
