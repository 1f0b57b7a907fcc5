#include "tests/support/unopenable.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace testpc {

// A Unix socket: the name is in the folder, and open() refuses it (the
// socket file would do so without its descriptor too).
UnopenableFile::UnopenableFile(const std::string& name) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) {
        ADD_FAILURE() << "no socket for " << name;
        return;
    }
    held_ = fd;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << name;
}

UnopenableFile::~UnopenableFile() {
    if (held_ != -1) ::close(static_cast<int>(held_));
}

}  // namespace testpc
