// Screen cues with keys typed ahead: both reach the program, the keys the
// test typed first, and the test PC's script is back when the cues end.
#include "tests/support/screen_cues.h"

#include <gtest/gtest.h>

#include <string>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "tests/support/test_pc.h"

namespace {

std::string read_keys(int count) {
    std::string read;
    for (int i = 0; i < count; ++i) read += static_cast<char>(pc::keyboard.read_key());
    return read;
}

TEST(ScreenCues, KeysTypedAheadComeFirstAndTheScriptOutlivesTheCues) {
    testpc::TestPc pc;
    {
        testpc::ScreenCues cues;
        pc.type("ab");
        cues.type_when_shown("Press a key:", 'c');
        EXPECT_EQ(read_keys(2), "ab");
        pc::screen.write("Press a key:");
        EXPECT_EQ(read_keys(1), "c");
        EXPECT_TRUE(cues.all_typed());
    }
    pc.type("d");
    EXPECT_EQ(read_keys(1), "d");
}

}  // namespace
