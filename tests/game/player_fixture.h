// The player file's tests: the money bytes of the file, and a local logon
// as start-up leaves it, ready for the phases around the player file.
// Header-only, shared by player_test.cpp and player_file_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "door/state.h"
#include "game/player.h"
#include "pc/clock.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/screen_cues.h"
#include "tests/support/test_pc.h"

namespace playertest {

inline constexpr std::int32_t feb_1_1991 = 142841;

inline std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

inline const std::string cash_0 = bytes({0, 0, 0, 0, 0, 0});
inline const std::string cash_100 = bytes({0x87, 0, 0, 0, 0, 0x48});
inline const std::string cash_250 = bytes({0x88, 0, 0, 0, 0, 0x7A});
inline const std::string cash_1234_4 = bytes({0x8B, 0xCD, 0xCC, 0xCC, 0x4C, 0x1A});

// A local logon as start-up leaves it, on 1 February 1991, for Mary Jones.
class PlayerCall : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(true);
        pc.clock.set(pc::Date{1991, 2, 1, 5}, pc::TimeOfDay{12, 0, 0, 0});
        door::state.user_first = "Mary";
        door::state.user_last = "Jones";
    }

    // Runs a phase; true when it returned rather than ending the program.
    bool run(void (*phase)()) {
        bool returned = false;
        exit_code = pc.run([&] {
            phase();
            returned = true;
        });
        return returned;
    }

    // A call that reaches the end of its game: login, then the write back.
    bool whole_call() {
        if (!run(game::login_player)) return false;
        game::save_player();
        return true;
    }

    std::string players() const { return pc.read_file("FLIPSTK.DAT"); }

    // Each key waits for the prompt asking for it.
    void type_when_shown(std::string trigger, char key) {
        cues.type_when_shown(std::move(trigger), key);
    }
    testpc::ScreenCues cues;

    void connect_caller() {
        far = pc.attach_line(0);
        door::state.local_mode = false;
        door::state.line_port = 0;
        ASSERT_TRUE(serial::line_open(false, 0));
    }

    // Everything sent to the caller: what the line has not taken yet is
    // handed on by the driver's next call, so the test keeps asking.
    std::string caller_received() {
        std::string bytes;
        for (int quiet = 0; quiet < 3;) {
            std::string more = pc.line_received(far);
            quiet = more.empty() ? quiet + 1 : 0;
            bytes += more;
            serial::line_char_waiting();
        }
        return bytes;
    }

    testpc::TestPc pc;
    int exit_code = -1;
    int far = -1;
};

}  // namespace playertest
