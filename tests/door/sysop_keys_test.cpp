// The sysop's hot keys on the test PC, with a caller on a socketpair line:
// what each key does and delivers, the help window cell by cell, and a
// caller who sends every byte and every common key sequence without ever
// reaching a hot key.
#include "door/sysop_keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "door/status.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/far_end.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"
#include "tests/support/test_viewer.h"

namespace {

using door::state;
using namespace std::string_literals;
using testpc::TestPc;

constexpr std::uint8_t alt_d = 32, alt_c = 46, alt_f = 33, alt_i = 23, alt_h = 35, alt_e = 18;

int dispatched = 0;

// The door's own dispatch, counted.
std::uint8_t counted_hot_key(std::uint8_t scan) {
    ++dispatched;
    return door::hot_key(scan);
}

// A caller with ANSI on COM1, the door's status service and hot keys
// installed as the start-up installs them.
class SysopKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(false);
        testpc::connect_caller(pc, far);
        state.line_up = true;
        state.user_first = "Anna";
        state.user_last = "Carter";
        state.door_title = "Flipstakes v3.00 BETA-4";
        state.time_allowed = 60;
        pc.clock.set({1991, 3, 5}, {14, 30, 0, 0});
        door::record_start_time();
        door::set_status_service(door::status_service);
        door::set_hot_key_dispatch(counted_hot_key);
        dispatched = 0;
    }
    void TearDown() override { testpc::reset_flipstk(); }

    void caller_sends(std::string_view bytes) {
        ASSERT_EQ(testpc::write_far(far, bytes), static_cast<std::ptrdiff_t>(bytes.size()));
    }

    TestPc pc;
    int far = -1;
};

// The keys the dispatch gives back: none for the keys it uses, '!' after
// Alt-F, and every other extended key as its scan code.
TEST_F(SysopKeys, EachKeyIsUsedUpOrDeliveredAsTheTableSays) {
    struct Case {
        std::uint8_t scan;
        int delivered;  // 0: used up
    } cases[] = {
        {pc::scan::up, 0},     {pc::scan::down, 0}, {alt_f, '!'},          {alt_e, alt_e},
        {pc::scan::left, 'K'}, {pc::scan::f1, ';'}, {pc::scan::home, 'G'}, {alt_c + 1, alt_c + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(door::hot_key(c.scan), c.delivered) << int(c.scan);
    }
    EXPECT_EQ(state.time_adjust, 0);  // one Up, one Down
    EXPECT_TRUE(state.filter_on);
    EXPECT_EQ(pc.line_received(far), "");
}

// Alt-F switches the filter either way and goes on to the program as '!';
// only with FILTERALLOW does the row show it and the local screen hide
// digits. The caller always gets the digits.
TEST_F(SysopKeys, AltFTogglesTheFilterShownOnlyWithFilterAllow) {
    for (bool allowed : {true, false}) {
        SCOPED_TRACE(allowed);
        state.filter_allowed = allowed;
        state.filter_on = false;
        state.filter_shown = false;
        state.status_redraw = true;
        pc::screen.clear_window();
        pc.type("x");
        door::read_key();
        EXPECT_EQ(TestPc::row(25).substr(63, 5), allowed ? "F-OFF" : "     ");

        pc.type_extended(alt_f);
        EXPECT_EQ(door::read_key(), '!');
        EXPECT_TRUE(state.filter_on);
        pc.type("x");
        door::read_key();  // the next service
        EXPECT_EQ(TestPc::row(25).substr(63, 5), allowed ? "F-ON " : "     ");
        pc.line_received(far);
        door::write_text("Bet 250");
        EXPECT_EQ(TestPc::row(1), allowed ? "Bet ###" : "Bet 250");
        EXPECT_EQ(pc.line_received(far), "Bet 250");

        pc.type_extended(alt_f);
        EXPECT_EQ(door::read_key(), '!');
        pc.type("x");
        door::read_key();
        EXPECT_EQ(TestPc::row(25).substr(63, 5), allowed ? "F-OFF" : "     ");
    }
}

// Alt-I takes the next keystroke of the sysop's keyboard whole and shows
// nothing: an arrow typed after it neither changes the time nor comes
// through as a letter. In local mode the caller's rate becomes 0.
TEST_F(SysopKeys, AltITakesOneWholeKeystroke) {
    for (bool local : {false, true}) {
        SCOPED_TRACE(local);
        state.local_mode = local;
        state.caller_baud = 2400;
        pc.type_extended(alt_i);
        pc.type_extended(pc::scan::up);
        pc.type("z");
        EXPECT_EQ(door::read_key(), 'z');
        EXPECT_EQ(state.time_adjust, 0);
        EXPECT_EQ(state.caller_baud, local ? 0 : 2400);
    }
    EXPECT_EQ(pc.line_received(far), "");
}

// Alt-D tells both sides before the shell; with no console to give a
// command interpreter, the shell comes straight back and the wait goes on.
TEST_F(SysopKeys, AltDTellsBothSidesAndComesBackToTheWait) {
    pc.type_extended(alt_d);
    pc.type("x");
    EXPECT_EQ(door::read_key(), 'x');
    EXPECT_EQ(pc.line_received(far), "\r\nSysop dropping to Dos, please stand-by....\r\n");
    EXPECT_TRUE(state.line_up);
}

// Alt-H: the caller gets the two message lines and nothing else; the
// sysop's text window is cleared and the help window drawn over it, with
// the cursor at column 1 of row 20.
TEST_F(SysopKeys, AltHDrawsTheHelpWindowLocallyOnly) {
    pc::screen.write_at(24, 1, "row 24", 0x07);
    pc.type_extended(alt_h);
    pc.type("x");
    EXPECT_EQ(door::read_key(), 'x');
    EXPECT_EQ(pc.line_received(far), "\r\nSysop using system, please stand-by....\r\n");

    // The frame: double lines, white on blue, the inside blank in blue.
    EXPECT_EQ(TestPc::row(1), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(TestPc::row(23), "\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int r = 2; r <= 22; ++r) {
        EXPECT_EQ(pc::screen.cell(r, 1).ch, 0xBA) << r;
        EXPECT_EQ(pc::screen.cell(r, 80).ch, 0xBA) << r;
        EXPECT_EQ(pc::screen.cell(r, 1).attr, 0x1F) << r;
    }
    EXPECT_EQ(pc::screen.cell(3, 40), (pc::Cell{' ', 0x1F}));
    EXPECT_EQ(TestPc::row(24), "");  // the whole text window was cleared

    struct Line {
        int row;
        std::string_view text;
        std::uint8_t attr;
    } lines[] = {
        {2, "<<< (DOOR HELP WINDOW) >>>", 0x1E},
        {5, "Alt-I: System Info", 0x1B},
        {6, "Alt-C: Chat Mode", 0x1B},
        {7, "Alt-D: Drop to DOS", 0x1B},
        {8, "Alt-H: Help (This Screen)", 0x1B},
        {9, "Alt-F: Filter Toggle", 0x1B},
        {10, "Alt-E: On-Line Editor (If Any)", 0x1B},
        {11, "Up-Arrow: Time Limit +2", 0x1B},
        {12, "Dn-Arror: Time Limit -2", 0x1B},
        {22, "Flipstakes v3.00 BETA-4", 0x1E},
    };
    for (const Line& line : lines) {
        const int column = 40 - static_cast<int>(line.text.size()) / 2;
        std::string shown;
        for (std::size_t i = 0; i < line.text.size(); ++i) {
            const pc::Cell cell = pc::screen.cell(line.row, column + static_cast<int>(i));
            shown += static_cast<char>(cell.ch);
            EXPECT_EQ(cell.attr, line.attr) << line.text;
        }
        EXPECT_EQ(shown, line.text);
        EXPECT_EQ(pc::screen.cell(line.row, column - 1).ch, ' ') << line.text;
    }
    EXPECT_EQ(pc::screen.cursor_column(), 1);
    EXPECT_EQ(pc::screen.cursor_row(), 20);
    EXPECT_EQ(TestPc::row(25).substr(0, 11), "Anna Carter");  // the status row stays
}

// Whatever the caller sends (every byte, the cursor keys of the door's own
// reader and of common terminals, Alt as ESC or Meta, the BIOS form of an
// extended key), it is the caller's typing and never a hot key: no chat,
// no shell, no help window, no change of the time or the filter.
TEST_F(SysopKeys, NothingTheCallerSendsReachesAHotKey) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string sent[] = {
        all,
        "\x1b[A\x1b[B\x1b[C\x1b[D\x1b[2A\x1b[5B",             // the door's own
        "\x1bOA\x1bOB\x1b[1;3A\x1b[1;5B\x1b[H\x1b[F\x1b[5~",  // xterm, application mode
        "\x1b[11~\x1bOP\x1b[2~\x1b[3~",                       // function keys, Ins, Del
        "\x1b"
        "d\x1b"
        "c\x1b"
        "h\x1b"
        "f\x1b"
        "i\x1b"
        "D\x1b"
        "H",                                            // Alt as ESC
        "\xe4\xe3\xe8\xe6\xe9",                         // Alt as Meta
        "\0\x48\0\x50\0\x20\0\x2e\0\x23\0\x21\0\x17"s,  // BIOS pairs
    };
    pc::screen.write_at(10, 1, "the game's screen", 0x07);
    for (const std::string& bytes : sent) {
        caller_sends(bytes);
        // Every key they make is taken, as the game's key reads would.
        while (door::waiting_key() != 0) {
        }
    }
    EXPECT_EQ(dispatched, 0);
    EXPECT_EQ(state.time_adjust, 0);
    EXPECT_FALSE(state.filter_on);
    EXPECT_EQ(pc.line_received(far), "");
    EXPECT_EQ(TestPc::row(10), "the game's screen");
    EXPECT_EQ(pc::screen.cell(1, 1).ch, ' ');
    EXPECT_TRUE(state.line_up);

    // The same keys from the sysop's keyboard do reach the dispatch.
    pc.type_extended(pc::scan::up);
    pc.type("x");
    door::read_key();
    EXPECT_EQ(dispatched, 1);
    EXPECT_EQ(state.time_adjust, 2);
}

// The sysop's keys as either side of the sysop types them: the door's own
// terminal (the test PC's script) or an attached viewer.
class SysopTyping {
  public:
    SysopTyping(TestPc& pc, bool from_viewer) : pc_(pc) {
        if (from_viewer) viewer_.emplace(pc.folder());
    }
    void up(int times) {
        if (viewer_) {
            viewer_->type_extended(pc::scan::up, times);
        } else {
            for (int i = 0; i < times; ++i) pc_.type_extended(pc::scan::up);
        }
    }
    void type(std::string_view ascii) {
        if (viewer_)
            viewer_->type(ascii);
        else
            pc_.type(ascii);
    }

  private:
    TestPc& pc_;
    std::optional<testpc::TestViewer> viewer_;
};

// A burst of Up presses is used up as fast as it came, none lost to the
// keyboard buffer's 15 keys: the key after it comes without waiting, and
// the next status service shows every two minutes.
TEST_F(SysopKeys, ABurstOfUpPressesIsCountedAtOnceWholly) {
    const struct Case {
        bool from_viewer;
        int ups;
        const char* shown;  // the time left, from column 70
    } cases[] = {
        {false, 20, "99:60"},
        {true, 20, "99:60"},
        {true, 25, "109:60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.from_viewer ? "viewer " : "terminal ") << c.ups);
        state.time_adjust = 0;
        SysopTyping sysop(pc, c.from_viewer);
        sysop.up(c.ups);
        sysop.type("x");
        const std::int64_t start = pc.clock.milliseconds();
        EXPECT_EQ(door::wait_key(), 'x');
        EXPECT_LE(pc.clock.milliseconds() - start, 2);
        EXPECT_EQ(state.time_adjust, 2 * c.ups);
        sysop.type("y");
        EXPECT_EQ(door::wait_key(), 'y');  // its first poll runs the service
        EXPECT_EQ(TestPc::row(25).substr(69), c.shown);
    }
}

// On the real clock: a key typed behind hot keys comes at once, not when
// the wait's next status service is due a second later.
TEST_F(SysopKeys, AKeyTypedAfterHotKeysArrivesAtOnce) {
    pc::RealClock real;
    pc::use_clock(&real);
    door::record_start_time();  // the time limit on the same clock
    for (bool from_viewer : {false, true}) {
        SCOPED_TRACE(from_viewer ? "viewer" : "terminal");
        SysopTyping sysop(pc, from_viewer);
        sysop.up(3);
        sysop.type("x");
        const auto start = std::chrono::steady_clock::now();
        const std::uint8_t k = door::wait_key();
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(k, 'x');
        EXPECT_LT(took, std::chrono::milliseconds(300));
    }
    pc::use_clock(&pc.clock);
}

}  // namespace
