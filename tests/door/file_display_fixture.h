// Showing a file's tests: the lines and the More prompt as the caller
// receives them, and a caller on COM1 whose keys answer what arrived.
// Header-only, shared by file_display_test.cpp and
// file_display_screen_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "door/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/line.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace showfiletest {

inline const std::string colour_9 = "\x1b[1;34m";
inline const std::string prompt =
    "\x1b[0;36mMore\x1b[0;37m:\x1b[1;31m [\x1b[1;37mC\x1b[1;31m]ontinue\x1b[0;37m, "
    "\x1b[1;31m[\x1b[1;37mS\x1b[1;31m]top\x1b[0;37m, \x1b[1;31m[\x1b[1;37mN\x1b[1;31m]on-stop"
    "\x1b[0;37m? " +
    std::string(38, '\b') + "\x1b[K" + colour_9;

inline std::string numbered_lines(int from, int to) {
    std::string text;
    for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\r\n";
    return text;
}

// What the caller receives for lines from..to, each ended with LF CR.
inline std::string shown(int from, int to) {
    std::string bytes;
    for (int i = from; i <= to; ++i) bytes += "line " + std::to_string(i) + "\n\r";
    return bytes;
}

// A caller on COM1 with ANSI. The sysop's keyboard answers what the caller
// sees: each reaction types its keys once its trigger has arrived on the
// line, in order, so that a key is typed only when the listing is ready
// for it.
class ShowFileCall : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::reset_flipstk();
        door::state.caller_ansi = true;
        door::state.colour_codes = true;
        pc::screen.set_window(1, 1, 80, 24);
        far = pc.attach_line(0);
        door::state.local_mode = false;
        door::state.line_port = 0;
        ASSERT_TRUE(serial::line_open(false, 0));
        pc::keyboard.set_feeder([this] { react(); });
    }
    void TearDown() override { pc::keyboard.set_feeder(nullptr); }

    void when(std::string trigger, std::string keys) {
        reactions.emplace_back(std::move(trigger), std::move(keys));
    }

    std::string received() {
        react();
        return all;
    }

    testpc::TestPc pc;
    int far = -1;
    std::string all;  // everything the caller received
    std::vector<std::pair<std::string, std::string>> reactions;
    std::size_t next_reaction = 0;
    std::size_t search_from = 0;
    std::int64_t idle_since = -1;

  private:
    void react() {
        all += pc.line_received(far);
        while (next_reaction < reactions.size()) {
            const auto& [trigger, keys] = reactions[next_reaction];
            std::size_t at = all.find(trigger, search_from);
            if (at == std::string::npos) break;
            search_from = at + trigger.size();
            pc::keyboard.stuff(keys);
            ++next_reaction;
        }
        give_up_when_stuck();
    }
    // A listing waiting for a key that no reaction gives fails the test.
    void give_up_when_stuck() {
        if (pc::keyboard.waiting() > 0) {
            idle_since = -1;
            return;
        }
        if (idle_since < 0) idle_since = pc.clock.milliseconds();
        if (pc.clock.milliseconds() - idle_since > 60000) throw testpc::ScriptExhausted{};
    }
};

}  // namespace showfiletest
