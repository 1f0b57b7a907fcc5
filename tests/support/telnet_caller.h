// The caller's side of a telnet line as a test plays it, on a socket of
// its own: the option talk the door sends read and left out, the rest
// shown on a terminal. Header-only, for the whole calls on sockets.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <string>

#include "tests/support/terminal.h"

namespace testpc {

inline constexpr char IAC = '\xff';

// The caller's side of a telnet line as a client has it: option talk read
// and left out, IAC IAC as one 0xFF, the rest shown on a terminal. The
// client agrees to nothing and answers nothing (as a client may), so the
// door's side must work on its own offers.
class TelnetCaller : public Terminal {
  public:
    TelnetCaller(int fd, Encoding encoding) : Terminal(24, 80, encoding), fd_(fd) {}
    ~TelnetCaller() { ::close(fd_); }

    void pump(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return;
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0) return;
        wire_.append(buffer, static_cast<std::size_t>(n));
        std::string data;
        for (ssize_t i = 0; i < n; ++i) take(buffer[i], data);
        data_ += data;
        feed(data);
    }
    void send(const std::string& bytes) {
        ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    const std::string& wire() const { return wire_; }
    const std::string& data() const { return data_; }

  private:
    void take(char byte, std::string& data) {
        const auto b = static_cast<unsigned char>(byte);
        switch (mode_) {
            case 0:
                if (byte == IAC) {
                    mode_ = 1;
                } else {
                    data += byte;
                }
                return;
            case 1:  // after IAC
                if (byte == IAC) {
                    data += byte;
                    mode_ = 0;
                } else {
                    mode_ = b >= 251 ? 2 : b == 250 ? 3 : 0;
                }
                return;
            case 2:  // the option of WILL, WONT, DO, DONT
                mode_ = 0;
                return;
            case 3:  // inside a subnegotiation
                if (byte == IAC) mode_ = 4;
                return;
            default:
                mode_ = b == 240 ? 0 : 3;
                return;
        }
    }

    int fd_;
    int mode_ = 0;
    std::string wire_, data_;
};

}  // namespace testpc
