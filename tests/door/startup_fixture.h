// The start-up's tests: the door started on the test PC with a
// configuration and a command line. Header-only, shared by
// startup_test.cpp and startup_system_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/startup.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace startuptest {

// A door to start on the test PC with a configuration of its own.
class StartupCall : public ::testing::Test {
  protected:
    void SetUp() override { testpc::reset_flipstk(); }

    // The configuration, one line per "\n", each ended by CR LF.
    void config(std::string_view lines) {
        std::string file;
        for (char c : lines) file += c == '\n' ? std::string("\r\n") : std::string(1, c);
        pc_.put_file("STAKZ1.CFG", file + "\r\n");
    }

    // Starts the door with the arguments; the exit code after the exit chain.
    int start(std::vector<std::string> arguments) {
        pc::set_command_line(std::move(arguments));
        return pc_.run([] { door::door_startup("STAKZ1.CFG"); });
    }

    // The first screen row holding the text, 0 when none does.
    static int row_of(std::string_view text) {
        for (int r = 1; r <= pc::screen.rows(); ++r) {
            if (testpc::TestPc::row(r) == text) return r;
        }
        return 0;
    }

    testpc::TestPc pc_;
};

}  // namespace startuptest
