// A viewer attached to the door's socket on the test PC: the sysop's keys
// sent as 'K' groups, as the viewer program sends them, all at once.
// Header-only, like door_setup.h.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "pc/keyboard.h"
#include "pc/viewer_port.h"

namespace testpc {

class TestViewer {
  public:
    // Opens the door's socket in the folder and attaches to it.
    explicit TestViewer(const std::string& folder) {
        const std::string path = folder + "/" + pc::viewer_socket_name(1);
        std::string reason;
        EXPECT_TRUE(pc::viewer_port.open(path, reason)) << reason;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~TestViewer() {
        ::close(fd_);
        pc::viewer_port.close();
    }
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    void type(std::string_view ascii) {
        std::string groups;
        for (char c : ascii) {
            const auto byte = static_cast<std::uint8_t>(c);
            groups += {'K', c, static_cast<char>(pc::scan::of_ascii(byte))};
        }
        send(groups);
    }
    void type_extended(std::uint8_t scan, int times = 1) {
        std::string groups;
        for (int i = 0; i < times; ++i) groups += {'K', '\0', static_cast<char>(scan)};
        send(groups);
    }

  private:
    void send(const std::string& bytes) {
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }

    int fd_ = -1;
};

}  // namespace testpc
