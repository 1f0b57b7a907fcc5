// The sysop's chat with a caller with ANSI on a socketpair line: what both
// sides type, in turn, and what the caller receives and the sysop's screen
// shows: the colours by side, the wrap at column 75, backspace, Enter, ESC
// from either side, and a chat started inside a chat.
#include "door/chat.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>

#include "door/input.h"
#include "door/state.h"
#include "door/sysop_keys.h"
#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "tests/support/door_setup.h"
#include "tests/support/far_end.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"
#include "tests/support/test_viewer.h"

namespace {

using door::state;
using testpc::TestPc;

const std::string header = "\r\n\x1b[1;31mChat mode enabled.  ESC exits.\r\n\x1b[1;34m";
// FOREGROUND 10, then the ENDCHAT text.
const std::string ending = "\x1b[1;32mBye now\r\n";
const std::string rub = "\b \b";

std::string times(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// Keys from both sides, each typed only when everything typed before it has
// been read: a local key into the keyboard, a caller's key down the line.
// A pause holds the next key back until the test clock has moved on.
class TwoSides {
  public:
    TwoSides(int far) : far_(far) {
        pc::keyboard.set_feeder([this] { feed(); });
    }
    ~TwoSides() { pc::keyboard.set_feeder(nullptr); }

    void local(const std::string& keys) {
        for (char c : keys) steps_.push_back({false, static_cast<std::uint8_t>(c), false});
    }
    void local_extended(std::uint8_t scan) { steps_.push_back({false, scan, true}); }
    void caller(const std::string& keys) {
        for (char c : keys) steps_.push_back({true, static_cast<std::uint8_t>(c), false});
    }
    void pause(int ms) { steps_.push_back({false, 0, false, ms}); }
    bool all_typed() const { return steps_.empty(); }

  private:
    struct Step {
        bool remote;
        std::uint8_t key;
        bool extended;
        int pause_ms = 0;
    };

    // A pause starts once what came before it has been read.
    bool pausing(const Step& step) {
        if (step.pause_ms == 0) return false;
        const std::int64_t now = pc::clock().milliseconds();
        if (pause_from_ < 0) pause_from_ = now;
        if (now - pause_from_ < step.pause_ms) return true;
        pause_from_ = -1;
        steps_.pop_front();
        return true;
    }

    bool line_unread() const {
        pc::Registers status;
        status.ax = 0x0300;
        pc::int14(status);
        return (status.ah() & 0x01) != 0;
    }

    void feed() {
        if (steps_.empty()) {
            if (++idle_ > 100000) throw testpc::ScriptExhausted{};
            return;
        }
        if (pc::keyboard.waiting() != 0 || line_unread()) return;
        if (pausing(steps_.front())) return;
        const Step step = steps_.front();
        steps_.pop_front();
        if (step.extended) {
            pc::keyboard.type({0, step.key});
        } else if (!step.remote) {
            pc::keyboard.type({step.key, pc::scan::of_ascii(step.key)});
        } else if (testpc::write_far(far_, std::string(1, static_cast<char>(step.key))) != 1) {
            throw std::runtime_error("the caller's key did not go down the line");
        }
    }

    int far_;
    std::deque<Step> steps_;
    int idle_ = 0;
    std::int64_t pause_from_ = -1;
};

class Chat : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(false);
        testpc::connect_caller(pc, far);
        state.default_fore = 10;
        state.end_chat_text = "Bye now";
        door::set_hot_key_dispatch(door::hot_key);
        pc::screen.clear_window();
    }
    void TearDown() override { testpc::reset_flipstk(); }

    std::uint8_t attr_at(int row, int column) { return pc::screen.cell(row, column).attr; }

    TestPc pc;
    int far = -1;
};

// Each side's keys in its own colour, switched before the first key of
// the other side: the sysop's in 9, the caller's in 14. Either side's ESC
// is echoed and ends the chat; the ENDCHAT line comes in FOREGROUND.
TEST_F(Chat, ColoursSwitchBySideAndEscapeEndsItFromEitherSide) {
    for (bool caller_ends : {false, true}) {
        SCOPED_TRACE(caller_ends ? "the caller's ESC" : "the sysop's ESC");
        pc::screen.clear_window();
        pc.line_received(far);
        TwoSides keys(far);
        keys.local("a");
        keys.caller("bc");
        keys.local("d");
        if (caller_ends) {
            keys.caller("\x1b");
        } else {
            keys.local("\x1b");
        }

        door::sysop_chat();

        EXPECT_TRUE(keys.all_typed());
        EXPECT_EQ(pc.line_received(far), header + "a" + "\x1b[1;33m" + "bc" + "\x1b[1;34m" + "d" +
                                             (caller_ends ? "\x1b[1;33m" : "") + "\x1b" + ending);
        EXPECT_EQ(TestPc::row(2), "Chat mode enabled.  ESC exits.");
        EXPECT_EQ(TestPc::row(3), "abcdBye now");
        const std::uint8_t attrs[] = {0x09, 0x0E, 0x0E, 0x09, 0x0A};
        for (int c = 1; c <= 5; ++c) EXPECT_EQ(attr_at(3, c), attrs[c - 1]) << c;
        EXPECT_EQ(state.local_fore, 10);
    }
}

// A row ends past column 75, for both screens. A word begun after a blank
// (here at column 60) is rubbed out and written again on the next row; a
// word with no blank before it on the row, or after Enter, stays and the
// row just ends. Backspace takes the last byte of the pending word too.
TEST_F(Chat, WordsWrapAtColumn75OnBothScreens) {
    const std::string z58_ = std::string(58, 'z') + " ";
    struct Case {
        const char* name;
        std::string typed;
        std::string received;  // between the header and the ESC
        std::string row3, row4, row5;
    } cases[] = {
        {"a word from column 60 moves", z58_ + "bcdefghijklmnopqr",
         z58_ + "bcdefghijklmnopq" + times(16, rub) + "\r\n" + "bcdefghijklmnopq" + "r",
         std::string(58, 'z'), "bcdefghijklmnopqrBye now", ""},
        {"a backspace takes the word's last byte", z58_ + "ab\bc" + std::string(14, 'd'),
         z58_ + "ab\b \bc" + std::string(14, 'd') + times(16, rub) + "\r\n" + "ac" +
             std::string(14, 'd'),
         std::string(58, 'z'), "ac" + std::string(14, 'd') + "Bye now", ""},
        {"a word from column 1 stays", std::string(76, 'w'), std::string(75, 'w') + "\r\n" + "w",
         std::string(75, 'w'), "wBye now", ""},
        {"Enter forgets the blank", z58_ + "\r" + std::string(76, 'w'),
         z58_ + "\r\n" + std::string(75, 'w') + "\r\n" + "w", std::string(58, 'z'),
         std::string(75, 'w'), "wBye now"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pc::screen.clear_window();
        pc.line_received(far);
        pc.type(c.typed + "\x1b");

        door::sysop_chat();

        EXPECT_EQ(pc.line_received(far), header + c.received + "\x1b" + ending);
        EXPECT_EQ(TestPc::row(3), c.row3);
        EXPECT_EQ(TestPc::row(4), c.row4);
        EXPECT_EQ(TestPc::row(5), c.row5);
    }
}

// Alt-C inside a chat starts another; its ESC ends only that one, and the
// first goes on until its own ESC.
TEST_F(Chat, AChatStartedInsideAChatEndsFirst) {
    TwoSides keys(far);
    keys.local("a");
    keys.local_extended(46);  // Alt-C
    keys.local("b\x1b");
    keys.pause(50);  // the caller types well after the sysop's ESC
    keys.caller("c");
    keys.local("\x1b");

    door::sysop_chat();

    EXPECT_TRUE(keys.all_typed());
    EXPECT_EQ(pc.line_received(far), header + "a" + header + "b\x1b" + ending + "\x1b[1;33m" + "c" +
                                         "\x1b[1;34m" + "\x1b" + ending);
}

// What the sysop types at a viewer, sent faster than the chat reads it
// and more than the keyboard buffer holds, reaches the caller whole and in
// order.
TEST_F(Chat, WhatTheSysopTypesAtAViewerArrivesWhole) {
    const struct Case {
        std::string typed, echoed;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123456789", "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"hello from sysop\r", "hello from sysop\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        pc.line_received(far);
        testpc::TestViewer viewer(pc.folder());
        viewer.type(c.typed + "\x1b");

        door::sysop_chat();

        EXPECT_EQ(pc.line_received(far), header + c.echoed + "\x1b" + ending);
    }
}

}  // namespace
