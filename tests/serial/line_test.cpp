// The line operations: over the FOSSIL on a socketpair line, the built-in
// driver's installation errors, and a closed line.
#include "serial/line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pc/com/fossil.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

// Checks the serial line operations from both ends: a test opens a line, acts through the serial
// calls, and compares the result with what the far end received or typed. The operations keep
// their state in the global serial::line_state, so the fixture clears it before and after each
// test. Most tests attach a line first and then open it with false, which selects the FOSSIL;
// passing true selects the built-in driver, whose install errors end the program inside pc.run.
class Line : public ::testing::Test {
  protected:
    Line() { serial::line_state = {}; }
    ~Line() override { serial::line_state = {}; }

    // Everything waiting on the line, read through the line operations.
    static std::string read_all() {
        // The loop stops on the return value, not on the byte, because a failed read also stores
        // 0.
        std::string bytes;
        std::uint8_t byte = 0;
        while (serial::line_read_char(byte)) bytes += static_cast<char>(byte);
        return bytes;
    }

    // As a member it is built before the constructor body and destroyed after the destructor body,
    // so line_state is cleared both times while the PC exists.
    testpc::TestPc pc;
};

TEST_F(Line, OpensOnlyWhereAFossilAnswers) {
    EXPECT_FALSE(serial::line_open(false, 0));
    pc.attach_line(1);
    // The line is attached at index 1, so port 0 still has nothing to answer.
    EXPECT_FALSE(serial::line_open(false, 0));
    EXPECT_TRUE(serial::line_open(false, 1));  // COMPORT 2: DX = 1
}

TEST_F(Line, SentBytesArriveExactlyOnTheOpenedPort) {
    int com1 = pc.attach_line(0);
    int com2 = pc.attach_line(1);
    ASSERT_TRUE(serial::line_open(false, 1));
    std::string bytes = "\x1b[2J\x1b[1;1HWelcome\r\n";
    // The explicit length keeps the NUL, which would otherwise end the literal and leave an empty
    // string.
    bytes += std::string("\0\xfe", 2);
    serial::line_send(bytes);
    serial::line_send_char('!');
    serial::line_flush();
    EXPECT_EQ(pc.line_received(com2), bytes + "!");
    EXPECT_EQ(pc.line_received(com1), "");
}

TEST_F(Line, ReadsWhatTheCallerTyped) {
    int far = pc.attach_line(0);
    ASSERT_TRUE(serial::line_open(false, 0));
    // A nonzero start value shows that the failed read itself stores 0.
    std::uint8_t byte = 0x55;
    EXPECT_FALSE(serial::line_read_char(byte));
    EXPECT_EQ(byte, 0);
    EXPECT_FALSE(serial::line_char_waiting());

    ASSERT_EQ(testpc::write_far(far, "Q\r\x1b[A"), 5);
    pc::wait_for_event(0);  // the program waits: the next check looks at the line
    EXPECT_TRUE(serial::line_char_waiting());
    EXPECT_TRUE(serial::line_read_char(byte));
    EXPECT_EQ(byte, 'Q');
    // Q was taken by the single read above, so four of the five bytes remain.
    EXPECT_EQ(read_all(), "\r\x1b[A");
    EXPECT_FALSE(serial::line_char_waiting());
}

TEST_F(Line, CarrierIsLostWhenTheCallerHangsUp) {
    int far = pc.attach_line(0);
    ASSERT_TRUE(serial::line_open(false, 0));
    serial::line_set_rate(2400);
    EXPECT_FALSE(serial::line_carrier_lost());
    testpc::hang_up_far(far);
    pc::wait_for_event(0);
    EXPECT_TRUE(serial::line_carrier_lost());
    serial::line_send("nobody hears this");  // dropped, and the test lives on
    EXPECT_TRUE(serial::line_carrier_lost());
}

TEST_F(Line, WithoutTheFossilTheSameCallsReachTheBiosServices) {
    int far = pc.attach_line(0);
    pc::set_fossil_resident(false);
    EXPECT_FALSE(serial::line_open(false, 0));
    // The open returned false, yet sending and reading still reach the line.
    serial::line_send("still here");
    EXPECT_EQ(pc.line_received(far), "still here");
    ASSERT_EQ(testpc::write_far(far, "y"), 1);
    EXPECT_EQ(read_all(), "y");
    EXPECT_FALSE(serial::line_carrier_lost());
}

TEST_F(Line, TheBuiltInDriverReportsItsInstallErrorAndEndsTheProgram) {
    // Ports count from 1 here: 1 and 2 are valid but have no line attached, giving code 2, while 0
    // and 5 are out of range, giving code 1.
    struct Case {
        std::uint16_t port;
        const char* message;
    } cases[] = {
        {2, "com_install error: code = 2"},  // no UART answers at 2F8h
        {1, "com_install error: code = 2"},
        {5, "com_install error: code = 1"},  // no such port
        {0, "com_install error: code = 1"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's message, so row 1 can only hold this one.
        pc::screen.reset();
        // Stays false when line_open ends the program instead of coming back to the lambda.
        bool returned = false;
        int code = pc.run([&] {
            serial::line_open(true, c.port);
            returned = true;
        });
        EXPECT_EQ(code, 0) << "port " << c.port;
        EXPECT_FALSE(returned) << "port " << c.port;
        EXPECT_EQ(testpc::TestPc::row(1), c.message) << "port " << c.port;
        EXPECT_EQ(testpc::TestPc::row(2), "") << "port " << c.port;
    }
}

TEST_F(Line, AClosedLineDoesNothing) {
    int far = pc.attach_line(0);
    // A byte is already waiting, so the failed reads below come from the closed line and not from
    // an empty one.
    ASSERT_EQ(testpc::write_far(far, "k"), 1);
    auto expect_inert = [&](const char* when) {
        serial::line_send("x");
        serial::line_send_char('y');
        serial::line_flush();
        serial::line_purge();
        std::uint8_t byte = 0x55;
        EXPECT_FALSE(serial::line_read_char(byte)) << when;
        EXPECT_EQ(byte, 0) << when;
        EXPECT_FALSE(serial::line_char_waiting()) << when;
        EXPECT_FALSE(serial::line_carrier_lost()) << when;
        EXPECT_EQ(pc.line_received(far), "") << when;
    };
    expect_inert("before open");
    ASSERT_TRUE(serial::line_open(false, 0));
    serial::line_close();
    testpc::hang_up_far(far);  // a closed line does not report the hang-up either
    expect_inert("after close");
}

TEST_F(Line, ReopeningAfterACloseWorksAgain) {
    int far = pc.attach_line(0);
    ASSERT_TRUE(serial::line_open(false, 0));
    serial::line_close();
    ASSERT_TRUE(serial::line_open(false, 0));
    serial::line_send("back");
    EXPECT_EQ(pc.line_received(far), "back");
}

}  // namespace
