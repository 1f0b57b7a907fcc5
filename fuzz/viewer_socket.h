// What the two targets of the viewer's socket share: its address in the
// scratch folder, a send of the other side's bytes, and an input as a
// stream in two parts.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace fuzzing {

inline sockaddr_un socket_address(const char* name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, name, sizeof address.sun_path - 1);
    return address;
}

// The bytes sent whole: the socket takes an input at once.
inline void send_whole(int fd, const std::uint8_t* bytes, std::size_t size) {
    if (size > 0 && ::send(fd, bytes, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        std::abort();
}

// An input's first byte places a split in the rest (its share of 256): the
// stream sent in two parts, the reader taking what came after each.
struct SplitStream {
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t split;
};

inline SplitStream split_stream(const std::uint8_t* data, std::size_t size) {
    return {data + 1, size - 1, (size - 1) * data[0] / 256};
}

}  // namespace fuzzing
