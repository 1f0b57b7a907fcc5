/*
 * Opens the door's viewer port on a Unix socket in the test's folder, connects to it as a client
 * and sends keystrokes over that connection. The port must be open before the connect, which needs
 * a listener at the path. At the end the client's descriptor is closed first, then the port.
 */
#include "tests/support/test_viewer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "pc/viewer_port.h"

namespace testpc {

// The viewer's end of the door's Unix socket.
struct TestViewer::Link {
    int fd = -1;
};

TestViewer::TestViewer(const std::string& folder) : link_(std::make_unique<Link>()) {
    const std::string path = folder + "/" + pc::viewer_socket_name(1);
    std::string reason;
    EXPECT_TRUE(pc::viewer_port.open(path, reason)) << reason;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    link_->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::connect(link_->fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

TestViewer::~TestViewer() {
    ::close(link_->fd);
    pc::viewer_port.close();
}

// All the keys' groups in one send.
void TestViewer::send(const std::vector<pc::Keystroke>& keys) {
    std::string groups;
    // Three bytes a key: ascii 0x0D with scan 0x1C goes out as 4B 0D 1C.
    for (const pc::Keystroke& key : keys)
        groups += {'K', static_cast<char>(key.ascii), static_cast<char>(key.scan)};
    EXPECT_EQ(::send(link_->fd, groups.data(), groups.size(), 0),
              static_cast<ssize_t>(groups.size()));
}

}  // namespace testpc
