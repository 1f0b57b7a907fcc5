// The door's side of the viewer's socket: what an attached viewer sends is
// taken as keystrokes of the local keyboard.
#include "pc/viewer_port.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pc/keyboard.h"
#include "tests/support/test_pc.h"
#include "tests/support/viewer_key_cases.h"

namespace {

int attach(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

using testpc::typed_keys;

TEST(ViewerPort, TheViewersGroupsOfKAsciiAndScanCodeAreTypedWhenTheyMakeAKey) {
    testpc::TestPc test_pc;
    const std::string path = test_pc.folder() + "/node1.view";
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    for (const testpc::ViewerKeyCase& c : testpc::viewer_key_cases()) {
        pc::keyboard.flush();
        const int viewer = attach(path);
        ASSERT_EQ(::send(viewer, c.sent.data(), c.sent.size(), 0),
                  static_cast<ssize_t>(c.sent.size()));
        pc::viewer_port.look_again();  // as a wait does
        pc::viewer_port.serve();
        EXPECT_EQ(typed_keys(), c.typed) << c.what;
        ::close(viewer);
    }
    pc::viewer_port.close();
}

// More keys than the keyboard buffer holds: the rest waits in the socket,
// which no wait watches while the buffer is full, and each key follows in
// order as the program reads.
TEST(ViewerPort, KeysBeyondTheBuffersRoomWaitInOrderAndNoneIsLost) {
    testpc::TestPc test_pc;
    const std::string path = test_pc.folder() + "/node1.view";
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    const int viewer = attach(path);
    const std::string sent = testpc::viewer_alphabet();
    ASSERT_EQ(::send(viewer, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    pc::viewer_port.look_again();  // as a wait does
    pc::viewer_port.serve();
    EXPECT_EQ(pc::keyboard.waiting(), pc::Keyboard::capacity);
    int fds[2];
    short events[2];
    EXPECT_EQ(pc::viewer_port.descriptors(fds, events, 2), 1);  // the listening socket only

    std::string read;
    while (pc::keyboard.key_pressed()) read += static_cast<char>(pc::keyboard.read_key());
    EXPECT_EQ(read, "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(pc::viewer_port.descriptors(fds, events, 2), 2);
    ::close(viewer);
    pc::viewer_port.close();
}

// Between two waits the sockets are looked at again once the last look is
// a few ms old: a viewer that attaches and types meanwhile is served then.
TEST(ViewerPort, AViewerBetweenTwoWaitsIsServedAFewMsLater) {
    testpc::TestPc test_pc;
    const std::string path = test_pc.folder() + "/node1.view";
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    pc::keyboard.flush();
    pc::viewer_port.serve();
    const int viewer = attach(path);
    ASSERT_EQ(::send(viewer, "Kq\x10", 3, 0), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_TRUE(pc::keyboard.key_pressed());
    EXPECT_EQ(typed_keys(), (std::vector<pc::Keystroke>{{'q', 0x10}}));
    ::close(viewer);
    pc::viewer_port.close();
}

// An attached viewer is a source of the sysop's keys: a wait for the next
// keystroke takes the viewer's key, and once the viewer has detached from a
// program without a terminal, no key can come and the wait ends with none.
TEST(ViewerPort, AWaitForAKeyLastsOnlyWhileAViewerIsAttached) {
    testpc::TestPc test_pc;
    pc::keyboard.set_feeder(nullptr);  // no script: only the viewer types
    const std::string path = test_pc.folder() + "/node1.view";
    std::string reason;
    ASSERT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    EXPECT_FALSE(pc::keyboard.has_source());

    const int viewer = attach(path);
    pc::viewer_port.serve();
    EXPECT_TRUE(pc::keyboard.has_source());
    ASSERT_EQ(::send(viewer, "Kx\x2d", 3, 0), 3);
    EXPECT_EQ(pc::keyboard.await_keystroke(), (pc::Keystroke{'x', 0x2d}));

    ::close(viewer);
    EXPECT_EQ(pc::keyboard.await_keystroke(), std::nullopt);
    EXPECT_FALSE(pc::keyboard.has_source());
    pc::viewer_port.close();
}

}  // namespace
