// What the door sends between two waits, seen on a line of packets (a
// socket type Linux has): each send the door made arrives as one packet.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "door/output.h"
#include "door/state.h"
#include "pc/com/fossil.h"
#include "pc/wait.h"
#include "serial/line.h"
#include "tests/support/door_setup.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// A local door as its start-up leaves it, whose caller then comes on COM1.
class DoorOutput : public ::testing::Test {
  protected:
    void SetUp() override { testpc::start_local_ansi_caller(false); }

    TestPc pc;
};

// What the door sends between two waits reaches the line in one send at
// the next wait, however many texts and carrier checks it was made of: a
// caller on TCP would otherwise wait for an acknowledgement between the
// pieces. A line of packets shows each send the door made as one packet.
TEST_F(DoorOutput, AScreenBetweenTwoWaitsLeavesInOneSend) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    pc::connect_line(0, fds[0]);
    door::state.local_mode = false;
    door::state.line_port = 0;
    ASSERT_TRUE(serial::line_open(false, 0));
    pc::wait_for_event(0);  // the key that asked for the screen
    door::clear_screen();
    door::set_foreground(14);
    door::write_text("\x1b[1;1HPlayers Current Stats");
    door::move_cursor(1, 3);
    door::write_line("Name         : Test Caller");
    door::write_text("Press any key:");
    const std::string screen =
        "\x1b[2J\x1b[1;33m\x1b[1;1HPlayers Current Stats\x1b[3;1HName  "
        "       : Test Caller\r\nPress any key:";
    pc::wait_for_event(0);  // the wait for the next key
    std::vector<std::string> packets;
    char packet[4096];
    for (ssize_t n; (n = ::recv(fds[1], packet, sizeof packet, MSG_DONTWAIT)) > 0;)
        packets.emplace_back(packet, static_cast<std::size_t>(n));
    EXPECT_EQ(packets, std::vector<std::string>{screen});
    serial::line_close();
    ::close(fds[1]);
}

}  // namespace
