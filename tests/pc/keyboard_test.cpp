// The BIOS keyboard buffer, and the waiting that reading a key does: the
// feeder asked at every look, the wait of the clock, signals served.
#include "pc/keyboard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/speaker.h"
#include "pc/wait.h"

namespace {

using pc::keyboard;
using pc::Keystroke;

class KeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset_pc();
        pc::use_clock(&clock);
    }
    void TearDown() override { pc::reset_pc(); }

    pc::TestClock clock;
};

// Reads every waiting key as bytes, the way a program does.
std::vector<int> read_all() {
    std::vector<int> bytes;
    while (keyboard.key_pressed()) bytes.push_back(keyboard.read_key());
    return bytes;
}

TEST_F(KeyboardTest, FifteenKeysAreKeptAndTheSixteenthBeeps) {
    for (int i = 0; i < 15; ++i)
        EXPECT_TRUE(keyboard.type({static_cast<std::uint8_t>('a' + i), 0}));
    EXPECT_EQ(pc::speaker.tones_started(), 0u);
    EXPECT_FALSE(keyboard.type({'z', 44}));
    EXPECT_EQ(pc::speaker.tones_started(), 1u);
    EXPECT_EQ(keyboard.waiting(), 15);

    std::vector<int> expected;
    for (int i = 0; i < 15; ++i) expected.push_back('a' + i);
    EXPECT_EQ(read_all(), expected);
    // Room again once read: the ring goes round.
    EXPECT_TRUE(keyboard.type({'q', 16}));
    EXPECT_EQ(keyboard.read_keystroke(), (Keystroke{'q', 16}));
}

TEST_F(KeyboardTest, ExtendedKeysComeAsZeroThenTheScanCode) {
    keyboard.type({0, pc::scan::left});
    keyboard.type({'x', 45});
    keyboard.type({0, pc::scan::f1});
    EXPECT_EQ(keyboard.read_key(), 0);
    EXPECT_EQ(keyboard.waiting(), 3);  // the scan code still waits
    EXPECT_TRUE(keyboard.key_pressed());
    EXPECT_EQ(keyboard.read_key(), pc::scan::left);
    EXPECT_EQ(keyboard.read_key(), 'x');
    // Whole keystrokes, and the second half of a key already begun.
    EXPECT_EQ(keyboard.read_key(), 0);
    EXPECT_EQ(keyboard.read_keystroke(), (Keystroke{0, pc::scan::f1}));
    EXPECT_FALSE(keyboard.key_pressed());
}

TEST_F(KeyboardTest, FlushDiscardsEveryKeyAndAHalfReadOne) {
    keyboard.type({0, pc::scan::up});
    keyboard.type({'a', 30});
    EXPECT_EQ(keyboard.read_key(), 0);
    keyboard.flush();
    EXPECT_EQ(keyboard.waiting(), 0);
    EXPECT_FALSE(keyboard.key_pressed());
    keyboard.type({'b', 48});
    EXPECT_EQ(read_all(), std::vector<int>{'b'});
}

TEST_F(KeyboardTest, StuffPlacesOnlyWhatFits) {
    struct Case {
        int already;
        std::string bytes;
        int placed;
    } cases[] = {{0, "hello", 5}, {10, "abcdefgh", 5}, {15, "x", 0}, {0, std::string(20, 'k'), 15}};
    for (const Case& c : cases) {
        keyboard.reset();
        for (int i = 0; i < c.already; ++i) keyboard.type({'.', 52});
        EXPECT_EQ(keyboard.stuff(c.bytes), c.placed) << c.already << " " << c.bytes;
        EXPECT_EQ(keyboard.waiting(), c.already + c.placed);
    }
    keyboard.reset();
    keyboard.stuff("B;1\r");
    EXPECT_EQ(keyboard.read_keystroke(), (Keystroke{'B', 0}));
    EXPECT_EQ(read_all(), (std::vector<int>{';', '1', '\r'}));
    EXPECT_EQ(pc::speaker.tones_started(), 0u);  // stuffing never beeps
}

TEST_F(KeyboardTest, TheFeederIsAskedAtEveryLookAndReadingWaitsForIt) {
    int asked = 0;
    keyboard.set_feeder([&] {
        ++asked;
        if (asked == 4) keyboard.type({'y', 21});
    });
    EXPECT_FALSE(keyboard.key_pressed());
    EXPECT_EQ(asked, 1);
    std::int64_t start = clock.milliseconds();
    // Two more empty looks, each followed by a 1 ms wait; the fourth finds
    // the key.
    EXPECT_EQ(keyboard.read_key(), 'y');
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(clock.milliseconds() - start, 2);
    // Flushing does not ask: the script's next key is kept for the next read.
    keyboard.flush();
    EXPECT_EQ(asked, 4);
}

TEST(ScanCodes, LettersAndTypedBytesCarryTheirUsKeys) {
    const char* row_keys[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const int first[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
        for (int i = 0; row_keys[r][i] != '\0'; ++i) {
            char upper = row_keys[r][i];
            EXPECT_EQ(pc::scan::of_letter(upper), first[r] + i) << upper;
            EXPECT_EQ(pc::scan::of_letter(static_cast<char>(upper + 32)), first[r] + i) << upper;
        }
    }
    EXPECT_EQ(pc::scan::of_letter('1'), 0);
    struct Case {
        int ascii;
        int scan;
    } cases[] = {{'1', 2},  {'0', 11}, {'!', 2},  {')', 11},  {' ', 57}, {'-', 12},  {'=', 13},
                 {'[', 26}, {']', 27}, {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {',', 51},
                 {'.', 52}, {'/', 53}, {'?', 53}, {'~', 41},  {13, 28},  {8, 14},    {127, 14},
                 {9, 15},   {27, 1},   {3, 46},   {19, 31},   {'c', 46}, {200, 0},   {0, 0}};
    for (Case c : cases) EXPECT_EQ(pc::scan::of_ascii(c.ascii), c.scan) << c.ascii;
}

// ---- Waiting and signals ---------------------------------------------------

struct Terminated {
    int signal;
};

void throw_terminated(int number) {
    throw Terminated{number};
}

class SignalTest : public KeyboardTest {
  protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        pc::install_signal_handlers();
        pc::set_terminate_handler(throw_terminated);
    }
    void TearDown() override {
        pc::set_terminate_handler(nullptr);
        pc::restore_signal_handlers();
        KeyboardTest::TearDown();
    }
};

TEST_F(SignalTest, ATerminatingSignalIsOnlyNotedUntilAWaitServesIt) {
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_FALSE(pc::signal_pending());
        raise(number);
        EXPECT_TRUE(pc::signal_pending()) << number;  // the process still runs
        int served = 0;
        try {
            keyboard.read_key();  // nothing typed: it waits and serves the signal
        } catch (const Terminated& end) {
            served = end.signal;
        }
        EXPECT_EQ(served, number);
        EXPECT_FALSE(pc::signal_pending());
    }
}

TEST_F(SignalTest, TheDefaultHandlerHaltsWith128PlusTheSignal) {
    pc::set_terminate_handler(nullptr);
    raise(SIGTERM);
    int code = -1;
    try {
        pc::service_signals();
    } catch (const pc::ProgramEnd& end) {
        code = end.code;
    }
    EXPECT_EQ(code, 128 + SIGTERM);
}

TEST_F(SignalTest, AWaitEndsAtOnceForASignalOrAWatchedDescriptor) {
    // The real wait: these would block for half a minute if nothing woke them.
    raise(SIGINT);
    pc::wait_for_event(30000);
    EXPECT_TRUE(pc::signal_pending());
    EXPECT_THROW(pc::service_signals(), Terminated);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    pc::watch_descriptor(ends[0]);
    ASSERT_EQ(write(ends[1], "x", 1), 1);
    pc::wait_for_event(30000, true);
    // A wait that does not read the lines does not end for their input.
    auto start = std::chrono::steady_clock::now();
    pc::wait_for_event(100);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
    pc::unwatch_descriptor(ends[0]);
    close(ends[0]);
    close(ends[1]);
    EXPECT_FALSE(pc::signal_pending());
}

}  // namespace
