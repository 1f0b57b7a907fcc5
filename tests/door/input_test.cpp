// Door input: keys from the caller's line and the sysop's keyboard, the
// cursor-key translation, the poll loop's services, and line entry.
#include "door/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;
using namespace std::string_literals;

std::vector<std::int64_t> service_calls_at;  // test-clock times of the status services
std::vector<std::uint8_t> dispatched;

TestPc* current_pc = nullptr;

void counting_service() {
    service_calls_at.push_back(current_pc->clock.milliseconds());
}

// Consumes Up and Down as the sysop's time keys do; every other key goes on.
std::uint8_t test_dispatch(std::uint8_t scan) {
    dispatched.push_back(scan);
    return scan == pc::scan::up || scan == pc::scan::down ? 0 : scan;
}

class DoorInput : public ::testing::Test {
  protected:
    void SetUp() override {
        testpc::start_local_ansi_caller(false);
        service_calls_at.clear();
        dispatched.clear();
        current_pc = &pc;
    }
    void TearDown() override {
        testpc::reset_flipstk();
        current_pc = nullptr;
    }

    void connect_caller() { testpc::connect_caller(pc, far); }
    // The caller's bytes arrive while the door waits, so that its next key
    // check looks at the line.
    void caller_types(std::string_view bytes) {
        ASSERT_EQ(testpc::write_far(far, bytes), static_cast<std::ptrdiff_t>(bytes.size()));
        pc::wait_for_event(0);
    }
    std::string received() { return pc.line_received(far); }

    std::vector<int> read_keys(std::size_t count) {
        std::vector<int> keys;
        for (std::size_t i = 0; i < count; ++i) keys.push_back(door::read_key());
        return keys;
    }

    TestPc pc;
    int far = -1;
};

TEST_F(DoorInput, CallersEscapeSequencesBecomeControlKeys) {
    struct Case {
        std::string sent;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"\x1b[A", {5}},
        {"\x1b[B", {24}},
        {"\x1b[C", {4}},
        {"\x1b[D", {19}},
        {"\x1b[2A", {5}},                 // one parameter digit is skipped
        {"\x1b[1;5Az", {'5', 'A', 'z'}},  // only one: ESC [ 1 ; is dropped
        {"\x1b[Kz", {'z'}},               // an unknown sequence is dropped
        {"\x1b[2Jz", {'z'}},
        {"\x1bx", {27, 'x'}},
        {"\x1b\x1b[A", {27, 27, '[', 'A'}},  // the held-back ESC is not a sequence
        {"\x01\x0ez", {'z'}},                // Ctrl-A and Ctrl-N are discarded
        {"\x1b\x0e", {27, 14}},              // except a Ctrl-N right after ESC
        {"\x1b\x01z", {27, 'z'}},
        {"a\0b"s, {'a', 'b'}},  // a 0 byte from the line is ignored
        {"\x1b\0"s, {27}},      // so an ESC that only a 0 follows stands alone
        {"\x1b\0\0[A"s, {5}},
    };
    connect_caller();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        caller_types(c.sent);
        EXPECT_EQ(read_keys(c.keys.size()), c.keys);
        EXPECT_FALSE(door::key_waiting());
        EXPECT_EQ(door::state.pushed_key, 0);
        EXPECT_TRUE(door::state.key_from_remote);
    }
}

// waiting_key gives what read_key would give for the bytes that have
// arrived, and 0 once nothing waits, however many bytes made no key.
TEST_F(DoorInput, WaitingKeyTakesWhatArrivedAndNeverWaits) {
    struct Case {
        std::string sent;
        std::vector<int> keys;  // each call's result, the last 0
    };
    // clang-format off
    const Case cases[] = {
        {"", {0}},
        {"\0\x01\x0e\0"s, {0}},
        {"\r\0z"s, {13, 'z', 0}},
        {"\x1b[A", {5, 0}},
        {"\x1bxy", {27, 'x', 'y', 0}},  // the byte held back after ESC comes first
        {"\x1b\x0ez", {27, 14, 'z', 0}},
        {"\x1bx", {27, 'x', 0}},  // the held-back byte has arrived: it is no wait
        // A 0 after ESC or after a parameter digit is no key to wait for.
        {"\x1b\0"s, {27, 0}},
        {"\x1b[2\0"s, {0}},
        {"\x1b[2\0C"s, {4, 0}},
    };
    // clang-format on
    connect_caller();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        caller_types(c.sent);
        std::vector<int> keys;
        for (std::size_t i = 0; i < c.keys.size(); ++i) keys.push_back(door::waiting_key());
        EXPECT_EQ(keys, c.keys);
        EXPECT_FALSE(door::key_waiting());
    }
    // A local hot key that the dispatch takes is no key either.
    door::set_hot_key_dispatch(test_dispatch);
    pc.type_extended(pc::scan::up);
    EXPECT_EQ(door::waiting_key(), 0);
    EXPECT_EQ(dispatched, (std::vector<std::uint8_t>{pc::scan::up}));
    EXPECT_EQ(pc::keyboard.waiting(), 0);
}

TEST_F(DoorInput, LoneEscapeIsReturnedAfterTheShortPause) {
    connect_caller();
    caller_types("\x1b");
    std::int64_t before = pc.clock.milliseconds();
    EXPECT_EQ(door::read_key(), 27);
    EXPECT_EQ(pc.clock.milliseconds() - before, 20);
    EXPECT_EQ(door::state.pushed_key, 0);
}

// Only an ESC waits for what may follow it, and only while nothing has
// come: every other key, from either side, is read without the test clock
// moving, and so is an escape sequence that arrived whole, and a line.
TEST_F(DoorInput, OnlyAnEscapeWithNothingBehindItWaits) {
    struct Case {
        std::string sent;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"a", {'a'}},    {"\r\n", {13, 10}},      {"\x0e\x01z", {'z'}}, {"\x1bx", {27, 'x'}},
        {"\x1b[A", {5}}, {"\x1b[2Bq", {24, 'q'}}, {"\x1b\0[C"s, {4}},
    };
    connect_caller();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sent));
        caller_types(c.sent);
        const std::int64_t before = pc.clock.milliseconds();
        EXPECT_EQ(read_keys(c.keys.size()), c.keys);
        EXPECT_EQ(pc.clock.milliseconds() - before, 0);
    }
    pc::keyboard.type({'k', 0});
    std::int64_t before = pc.clock.milliseconds();
    EXPECT_EQ(door::read_key(), 'k');
    EXPECT_EQ(pc.clock.milliseconds() - before, 0);
    caller_types("100\r");
    before = pc.clock.milliseconds();
    EXPECT_EQ(door::read_line(), "100");
    EXPECT_EQ(pc.clock.milliseconds() - before, 0);
    EXPECT_EQ(received(), "100\r\n");
}

// A test clock on which the rest of what the caller sends arrives later:
// it is sent during the wait that brings the clock to arrives_at.
class RestArrivesLater : public pc::TestClock {
  public:
    void wait(int ms) override {
        if (!rest.empty() && milliseconds() + std::max(ms, 1) >= arrives_at) {
            ASSERT_EQ(testpc::write_far(far, rest), static_cast<std::ptrdiff_t>(rest.size()));
            rest.clear();
        }
        pc::TestClock::wait(ms);
    }
    int far = -1;
    std::string rest;
    std::int64_t arrives_at = 0;
};

// An escape sequence split over two arrivals is one key while its rest
// comes within 20 ms of the ESC, read as soon as that rest is there; later,
// the ESC has stood alone and what follows are keys of their own.
struct TimedKey {
    int key;
    int at_ms;  // when read_key gave it, after the first part was sent
    bool operator==(const TimedKey&) const = default;
};

void PrintTo(const TimedKey& k, std::ostream* os) {
    *os << k.key << " at " << k.at_ms << " ms";
}

TEST_F(DoorInput, EscapeWaitsUpTo20msForTheRestOfItsSequence) {
    using Key = TimedKey;
    struct Case {
        std::string first;
        std::string rest;
        int rest_after_ms;
        std::vector<Key> keys;
    };
    const Case cases[] = {
        {"\x1b", "[A", 5, {{5, 5}}},
        {"\x1b", "x", 19, {{27, 19}, {'x', 19}}},
        {"\x1b\0"s, "[B", 5, {{24, 5}}},  // a NUL that came first is no key
        {"\x1b[2", "C", 7, {{4, 7}}},     // the key after a digit, the same
        {"\x1b[", "D", 30, {{19, 30}}},   // after ESC [ the key is waited for
        {"\x1b", "[A", 25, {{27, 20}, {'[', 25}, {'A', 25}}},
        {"\x1b[2", "D", 25, {{'D', 25}}},  // ESC [ 2 alone is dropped
    };
    connect_caller();
    RestArrivesLater clock;
    pc::use_clock(&clock);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.first + c.rest));
        const std::int64_t start = clock.milliseconds();
        clock.far = far;
        clock.rest = c.rest;
        clock.arrives_at = start + c.rest_after_ms;
        caller_types(c.first);
        std::vector<Key> keys;
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            const int key = door::read_key();
            keys.push_back({key, static_cast<int>(clock.milliseconds() - start)});
        }
        EXPECT_EQ(keys, c.keys);
        EXPECT_FALSE(door::key_waiting());
        EXPECT_EQ(door::state.pushed_key, 0);
    }
    pc::use_clock(&pc.clock);
}

TEST_F(DoorInput, LocalKeysAndExtendedKeysWithoutHotKeys) {
    pc.type(
        "\x01\x0e"
        "a");
    pc.type_extended(pc::scan::left);
    pc.type_extended(pc::scan::right);
    pc.type_extended(pc::scan::home);
    pc.type_extended(pc::scan::f1);
    pc.type_extended(pc::scan::up);
    EXPECT_EQ(read_keys(6), (std::vector<int>{'a', 'K', 'M', 'G', ';', 'H'}));
    EXPECT_FALSE(door::state.key_from_remote);
}

TEST_F(DoorInput, HotKeyDispatchSeesEveryLocalExtendedKey) {
    door::set_hot_key_dispatch(test_dispatch);
    pc.type_extended(pc::scan::up);
    pc.type_extended(pc::scan::down);
    pc.type_extended(pc::scan::left);
    pc.type("x");
    EXPECT_EQ(read_keys(2), (std::vector<int>{'K', 'x'}));
    EXPECT_EQ(dispatched, (std::vector<std::uint8_t>{72, 80, 75}));
}

TEST_F(DoorInput, KeyFromRemoteTellsWhichSideTyped) {
    connect_caller();
    caller_types("r");
    EXPECT_EQ(door::wait_key(), 'r');
    EXPECT_TRUE(door::state.key_from_remote);
    pc.type("l");
    EXPECT_EQ(door::wait_key(), 'l');
    EXPECT_FALSE(door::state.key_from_remote);
}

// When both sides typed, the sysop's key comes first and the caller's byte
// stays on the line for the next read.
TEST_F(DoorInput, LocalKeyFirstButTheCallersKeyIsKept) {
    connect_caller();
    caller_types("r");
    pc.type("l");
    EXPECT_EQ(door::wait_key(), 'l');
    EXPECT_FALSE(door::state.key_from_remote);
    EXPECT_EQ(door::wait_key(), 'r');
    EXPECT_TRUE(door::state.key_from_remote);
}

TEST_F(DoorInput, LocalModeNeverReadsTheLine) {
    connect_caller();
    caller_types("r");
    door::state.local_mode = true;
    EXPECT_FALSE(door::key_waiting());
    pc.type("l");
    EXPECT_TRUE(door::key_waiting());
    EXPECT_EQ(door::read_key(), 'l');
    EXPECT_FALSE(door::state.key_from_remote);
    door::state.local_mode = false;
    EXPECT_TRUE(door::key_waiting());
    EXPECT_EQ(door::read_key(), 'r');
}

TEST_F(DoorInput, KeyWaitingSeesEitherSide) {
    connect_caller();
    EXPECT_FALSE(door::key_waiting());
    caller_types("r");
    EXPECT_TRUE(door::key_waiting());
    door::read_key();
    EXPECT_FALSE(door::key_waiting());
    pc.type("l");
    EXPECT_TRUE(door::key_waiting());
}

// A key that arrives after a number of empty polls: each empty poll gives up
// the time slice, which moves the test clock by 1 ms, so the poll counter and
// the clock go together. The status service runs on the first poll of the
// wait and on every 1000th after it.
TEST_F(DoorInput, StatusServiceOnTheFirstPollAndEvery1000th) {
    struct Case {
        int key_after_ms;
        bool status_enabled;
        std::vector<int> calls_at;  // ms after the wait started
    };
    const Case cases[] = {
        {0, true, {0}},    {999, true, {0}}, {1000, true, {0, 1000}}, {2500, true, {0, 1000, 2000}},
        {2500, false, {}},
    };
    door::set_status_service(counting_service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key_after_ms);
        door::state.status_enabled = c.status_enabled;
        service_calls_at.clear();
        std::int64_t start = pc.clock.milliseconds();
        int looks = 0;
        pc::keyboard.set_feeder([&] {
            // A loop that does not give up its slice never moves the clock.
            if (++looks > 10 * (c.key_after_ms + 1)) throw testpc::ScriptExhausted{};
            if (pc.clock.milliseconds() - start == c.key_after_ms && pc::keyboard.waiting() == 0)
                pc::keyboard.type({'k', 0});
        });
        EXPECT_EQ(door::wait_key(), 'k');
        EXPECT_EQ(pc.clock.milliseconds() - start, c.key_after_ms);
        std::vector<int> relative;
        for (std::int64_t at : service_calls_at) relative.push_back(static_cast<int>(at - start));
        EXPECT_EQ(relative, c.calls_at);
    }
    pc::keyboard.set_feeder(nullptr);
}

// A clock that, like the real one when nothing happens, stands for as many
// time slices as the loop allows in one wait (here up to the moment a key
// is due).
class LongWaits : public pc::TestClock {
  public:
    int idle_slices(int most) override {
        std::int64_t n = most < 0 ? key_at - milliseconds()
                                  : std::min<std::int64_t>(most, key_at - milliseconds());
        n = std::max<std::int64_t>(n, 1);
        advance(n);
        ++waits;
        return static_cast<int>(n);
    }
    std::int64_t key_at = 0;
    int waits = 0;
};

LongWaits* long_waits = nullptr;

void service_on_long_waits() {
    service_calls_at.push_back(long_waits->milliseconds());
}

// A wait that stands for many polls counts them: the status service still
// runs on the first poll and every 1000th, with one wait between services.
TEST_F(DoorInput, AWaitThatStandsForManyPollsCountsThem) {
    LongWaits clock;
    long_waits = &clock;
    pc::use_clock(&clock);
    door::set_status_service(service_on_long_waits);
    struct Case {
        bool status_enabled;
        std::int64_t key_after_ms;
        std::vector<int> calls_at;
        int waits;
    } cases[] = {
        {true, 2500, {0, 1000, 2000}, 3}, {true, 1000, {0, 1000}, 1}, {false, 2500, {}, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key_after_ms);
        door::state.status_enabled = c.status_enabled;
        service_calls_at.clear();
        clock.waits = 0;
        std::int64_t start = clock.milliseconds();
        clock.key_at = start + c.key_after_ms;
        pc::keyboard.set_feeder([&] {
            if (clock.milliseconds() >= clock.key_at && pc::keyboard.waiting() == 0)
                pc::keyboard.type({'k', 0});
        });
        EXPECT_EQ(door::wait_key(), 'k');
        std::vector<int> relative;
        for (std::int64_t at : service_calls_at) relative.push_back(static_cast<int>(at - start));
        EXPECT_EQ(relative, c.calls_at);
        EXPECT_EQ(clock.waits, c.waits);
        // The key was typed once the clock reached it: it comes on the next poll.
        pc::keyboard.set_feeder(nullptr);
    }
    pc::use_clock(&pc.clock);
    long_waits = nullptr;
}

TEST_F(DoorInput, EachWaitStartsItsOwnPollCount) {
    door::set_status_service(counting_service);
    pc.type("ab");
    door::wait_key();
    door::wait_key();
    EXPECT_EQ(service_calls_at.size(), 2u);
}

TEST_F(DoorInput, LostCarrierEndsAWait) {
    connect_caller();
    testpc::hang_up_far(far);
    bool returned = false;
    int code = pc.run([&] {
        door::wait_key();
        returned = true;
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(pc.has_file("HANG.TXT"));
}

struct LineCase {
    std::string typed;
    std::string result;
    std::string echo;  // what the caller receives
};

TEST_F(DoorInput, ReadLineFiltersEchoesAndEdits) {
    const std::string x300(300, 'x');
    const LineCase cases[] = {
        {"abc\r", "abc", "abc\r\n"},
        {"\r", "", "\r\n"},
        {"a\tb\r", "a\tb", "a\tb\r\n"},  // a tab is kept
        {"\x7f\xc8\x07\x1f\x0b\r", ".....", ".....\r\n"},
        {"a\x1b"
         "b\r",
         "a.b", "a.b\r\n"},              // ESC before a key: ESC, then the key
        {"\x1b\x0e\r", "..", "..\r\n"},  // ESC then Ctrl-N: both stored as '.'
        {"ab\b\bc\r", "c", "ab\b \b\b \bc\r\n"},
        {"\b\ba\b\bb\r", "b", "a\b \bb\r\n"},                 // nothing to rub out: nothing shown
        {x300 + "\r", std::string(255, 'x'), x300 + "\r\n"},  // extra keys still echoed
    };
    connect_caller();
    // The caller's terminal reads the echo as it comes: a line sends its
    // bytes one at a time and a socket holds only so many of them.
    std::string echo;
    pc::keyboard.set_feeder([&] { echo += received(); });
    for (const LineCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        caller_types(c.typed);
        EXPECT_EQ(door::read_line(), c.result);
        echo += received();
        EXPECT_EQ(echo, c.echo);
        echo.clear();
    }
    pc::keyboard.set_feeder(nullptr);
}

TEST_F(DoorInput, ReadLineShowsTheEchoLocally) {
    pc.type("Hi\x7f\b!\r");
    EXPECT_EQ(door::read_line(), "Hi!");
    EXPECT_EQ(TestPc::row(1), "Hi!");
    EXPECT_EQ(pc::screen.cursor_row(), 2);
}

TEST_F(DoorInput, ReadLineResetsTheLineCount) {
    door::state.line_count = 20;
    pc.type("a\r");
    door::read_line();
    EXPECT_EQ(door::state.line_count, 2);  // 1, then the line end
}

TEST_F(DoorInput, CallersLineFeedAfterEnterIsTheNextKey) {
    connect_caller();
    caller_types("ab\r\n");
    EXPECT_EQ(door::read_line(), "ab");
    EXPECT_EQ(door::read_key(), 10);
    caller_types("cd\r\nef\r");
    EXPECT_EQ(door::read_line(), "cd");
    EXPECT_EQ(door::read_line(), ".ef");
}

TEST_F(DoorInput, StackedCommandsAreTakenOneLineEntryAtATime) {
    connect_caller();
    door::state.stacking_allowed = true;
    caller_types("B;100;H\r");
    EXPECT_EQ(door::read_line(), "B");
    EXPECT_EQ(received(), "B;100;H\r\n");
    EXPECT_EQ(door::state.stacked_commands, "100;H");
    // No keys are waited for: the script is empty and the line too.
    EXPECT_EQ(door::read_line(), "100");
    EXPECT_EQ(door::read_line(), "H");
    EXPECT_EQ(received(), "100\r\nH\r\n");
    EXPECT_TRUE(door::state.stacked_commands.empty());
    EXPECT_EQ(TestPc::row(2), "100");
    EXPECT_EQ(TestPc::row(3), "H");
}

TEST_F(DoorInput, EmptyStackedCommandWaitsForTyping) {
    door::state.stacking_allowed = true;
    pc.type("A;;B\r");
    EXPECT_EQ(door::read_line(), "A");
    pc.type("C\r");
    EXPECT_EQ(door::read_line(), "C");  // typed: the empty command waited
    EXPECT_EQ(pc.keys_left(), 0u);
    EXPECT_EQ(door::state.stacked_commands, "B");
    EXPECT_EQ(door::read_line(), "B");
    EXPECT_TRUE(door::state.stacked_commands.empty());
}

TEST_F(DoorInput, TypedLineWithSemicolonReplacesWhatWasStacked) {
    door::state.stacking_allowed = true;
    pc.type("A;;B\r");
    EXPECT_EQ(door::read_line(), "A");
    pc.type("C;D\r");
    EXPECT_EQ(door::read_line(), "C");
    EXPECT_EQ(door::state.stacked_commands, "D");
    EXPECT_EQ(door::read_line(), "D");
}

TEST_F(DoorInput, NoStackingBeforeStartUpEnds) {
    pc.type("B;100\r");
    EXPECT_EQ(door::read_line(), "B;100");
    EXPECT_TRUE(door::state.stacked_commands.empty());
}

}  // namespace
