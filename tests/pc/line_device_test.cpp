// The cable of each COM port: connecting by device name, raw mode and its exact
// restore, carrier loss, output in blocks, purge and the line rate, over
// ptys, socketpairs and pipes.
#include "pc/com/line_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "pc/wait.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::DefaultSigpipe;
using testpc::read_far;
using testpc::read_now;

using pc::line_devices;
using pc::LineKind;

struct Pty {
    int master = -1;
    int slave = -1;  // held by the test as a BBS holds the caller's tty
    std::string path;
    Pty() {
        char name[128];
        EXPECT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        path = name;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        ::close(slave);
    }
    void hang_up() {
        ::close(master);
        master = -1;
    }
};

struct SocketPair {
    int near = -1, far = -1;
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        near = fds[0];
        far = fds[1];
    }
    ~SocketPair() {
        if (far >= 0) ::close(far);
    }
};

void put_all(int port, std::string_view bytes) {
    for (char c : bytes)
        ASSERT_TRUE(line_devices.put(port, static_cast<std::uint8_t>(c)) &
                    pc::LineDevices::byte_queued);
}

std::string take_all(int port) {
    std::string bytes;
    while (line_devices.input_waiting(port))
        bytes += static_cast<char>(line_devices.take_input(port));
    return bytes;
}

bool same_settings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// A tty set up the way no raw mode leaves it: cooked, 2400 bits per second,
// two stop bits, even parity, hang-up on close.
termios unusual_settings(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    t.c_cflag |= CSTOPB | PARENB | HUPCL;
    t.c_cc[VMIN] = 7;
    cfsetspeed(&t, B2400);
    tcsetattr(fd, TCSANOW, &t);
    tcgetattr(fd, &t);
    return t;
}

termios settings_of(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    return t;
}

class LineDevice : public ::testing::Test {
  protected:
    testpc::TestPc pc;
};

TEST_F(LineDevice, SpecsNameTheDeviceAndAFailureGivesTheSystemsReason) {
    Pty pty;
    SocketPair pair;
    pc.put_file("plain.txt", "no caller here");
    const int file = ::open("plain.txt", O_RDWR | O_CLOEXEC);
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    struct Case {
        std::string device_name;
        bool connected;
        std::string device;
        std::string reason;
        LineKind kind;
    } cases[] = {
        {pty.path, true, pty.path, "", LineKind::terminal},
        {"FD " + std::to_string(pair.near), true, "FD " + std::to_string(pair.near), "",
         LineKind::socket},
        {"  fd\t" + std::to_string(::dup(pair.near)) + " ", true, "", "", LineKind::socket},
        {"FD 999", false, "FD 999", "Bad file descriptor", LineKind::none},
        {"FD x", false, "FD x", "Bad file descriptor", LineKind::none},
        {"FD -1", false, "FD -1", "Bad file descriptor", LineKind::none},
        {"/nonexistent/ttyUSB0", false, "/nonexistent/ttyUSB0", "No such file or directory",
         LineKind::none},
        {"", false, "/dev/ttyS250", "No such file or directory", LineKind::none},
        // Open, but no line.
        {"FD " + std::to_string(file), false, "FD " + std::to_string(file), "a file, not a line",
         LineKind::none},
        {"TELNET FD " + std::to_string(null), false, "FD " + std::to_string(null),
         "a file, not a line", LineKind::none},
        {"/dev/null", false, "/dev/null", "a file, not a line", LineKind::none},
        {"plain.txt", false, "plain.txt", "a file, not a line", LineKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device_name);
        pc::LineOpening opened = line_devices.open(250, c.device_name);
        EXPECT_EQ(opened.connected, c.connected);
        if (!c.device.empty()) {
            EXPECT_EQ(opened.device, c.device);
        }
        EXPECT_EQ(opened.reason, c.reason);
        EXPECT_EQ(line_devices.kind(250), c.kind);
        line_devices.close(250);
    }
    EXPECT_EQ(pc::LineDevices::default_device(1), "/dev/ttyS1");  // COM2
    // A handle refused is not the PC's: it stays open.
    EXPECT_EQ(::fcntl(file, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(file);
    ::close(null);
}

// Standard input and output as the line: the PC reads and writes copies of
// its own and leaves descriptors 0 and 1 open and as they were.
TEST_F(LineDevice, StdioReadsStandardInputAndWritesStandardOutput) {
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    SocketPair output;
    int saved_in = ::dup(0), saved_out = ::dup(1);
    ::dup2(input[0], 0);
    ::dup2(output.near, 1);
    // Nothing may print while standard output is the test's socket.
    pc::LineOpening opened = line_devices.open(3, "STDIO");
    LineKind kind = line_devices.kind(3);
    for (char c : std::string("hi")) line_devices.put(3, static_cast<std::uint8_t>(c));
    line_devices.hand_on(3);
    std::string received = read_now(output.far);
    ssize_t typed = ::write(input[1], "k", 1);
    line_devices.look(3);
    std::string taken = take_all(3);
    bool blocking_while_taken = (::fcntl(0, F_GETFL) & O_NONBLOCK) == 0;
    line_devices.close(3);
    bool standard_open = ::fcntl(0, F_GETFD) != -1 && ::fcntl(1, F_GETFD) != -1;
    bool blocking_after =
        (::fcntl(0, F_GETFL) & O_NONBLOCK) == 0 && (::fcntl(1, F_GETFL) & O_NONBLOCK) == 0;
    ::dup2(saved_in, 0);
    ::dup2(saved_out, 1);
    ::close(saved_in);
    ::close(saved_out);
    ::close(input[0]);
    ::close(input[1]);
    ::close(output.near);

    EXPECT_TRUE(opened.connected) << opened.reason;
    EXPECT_EQ(kind, LineKind::pipe);  // what the reading side is
    EXPECT_EQ(received, "hi");
    EXPECT_EQ(typed, 1);
    EXPECT_EQ(taken, "k");
    EXPECT_FALSE(blocking_while_taken);
    EXPECT_TRUE(standard_open);
    EXPECT_TRUE(blocking_after);
}

TEST_F(LineDevice, APtyIsRawWhileTakenAndComesBackExactlyAsFound) {
    Pty pty;
    termios found = unusual_settings(pty.slave);
    ASSERT_TRUE(line_devices.open(0, pty.path).connected);
    termios during = settings_of(pty.slave);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(during.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    EXPECT_EQ(during.c_cflag & (CSIZE | PARENB | CSTOPB | HUPCL), static_cast<tcflag_t>(CS8));
    EXPECT_EQ(cfgetospeed(&during), B2400);  // the rate stays as the BBS set it

    line_devices.give_back(0);  // as the FOSSIL's de-initialise does
    EXPECT_TRUE(same_settings(settings_of(pty.slave), found));
    line_devices.take(0);
    EXPECT_FALSE(same_settings(settings_of(pty.slave), found));
    line_devices.close(0);
    EXPECT_TRUE(same_settings(settings_of(pty.slave), found));
}

// Every end of a program on the PC gives the tty back as it was found: the
// program holds COM1 on a pty slave opened by path; the test holds the
// slave too, as the BBS does.
struct Ending {
    const char* mode;
    bool send_byte;
    int sigterms;
    int exit_code;  // -1: ended by a signal
};

std::ostream& operator<<(std::ostream& out, const Ending& e) {
    return out << e.mode;
}

class LineEnding : public ::testing::TestWithParam<Ending> {};

TEST_P(LineEnding, TheTtyComesBackExactlyAsFound) {
    const Ending end = GetParam();
    Pty pty;
    termios found = unusual_settings(pty.slave);
    std::string program = std::string(TEST_PROGRAM_DIR) + "/line_holder";
    pid_t child = ::fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::execl(program.c_str(), program.c_str(), pty.path.c_str(), end.mode, nullptr);
        ::_exit(127);
    }
    ASSERT_GT(child, 0);
    EXPECT_EQ(read_far(pty.master, 5), "ready");
    termios during = settings_of(pty.slave);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    if (end.send_byte) {
        EXPECT_EQ(::write(pty.master, "x", 1), 1);
    }
    for (int i = 0; i < end.sigterms; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(child, SIGTERM);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (end.exit_code >= 0) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), end.exit_code);
    } else {
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(same_settings(settings_of(pty.slave), found));
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, LineEnding,
                         ::testing::Values(Ending{"end", true, 0, 0}, Ending{"error", true, 0, 106},
                                           Ending{"wait", false, 1, 128 + SIGTERM},
                                           Ending{"busy", false, 2, 128 + SIGTERM},
                                           Ending{"segv", true, 0, -1}),
                         [](const auto& info) { return std::string(info.param.mode); });

// The far end hangs up: the carrier is gone at the next look, and what it
// sent before can still be taken.
TEST_F(LineDevice, CarrierIsLostWhenTheFarEndHangsUp) {
    for (bool on_pty : {true, false}) {
        SCOPED_TRACE(on_pty ? "pty master closed" : "socket peer closed");
        Pty pty;
        SocketPair pair;
        if (on_pty) {
            ASSERT_TRUE(line_devices.open(0, pty.path).connected);
        } else {
            line_devices.attach(0, pair.near);
        }
        int far = on_pty ? pty.master : pair.far;
        EXPECT_TRUE(line_devices.look(0));
        ASSERT_EQ(::write(far, "bye", 3), 3);
        pc::wait_for_event(1000, true);  // a pty hands bytes over a moment later
        EXPECT_TRUE(line_devices.look(0));
        if (on_pty) {
            pty.hang_up();
        } else {
            ::close(pair.far);
            pair.far = -1;
        }
        EXPECT_FALSE(line_devices.look(0));
        EXPECT_FALSE(line_devices.carrier(0));
        EXPECT_EQ(take_all(0), "bye");
        line_devices.close(0);
    }
}

// Closing the port closes only the PC's own descriptor: the BBS still holds
// the caller's socket, and the caller sees no end of the connection.
TEST_F(LineDevice, ClosingASocketLineLeavesTheConnectionToTheBbs) {
    SocketPair pair;
    int bbs = ::dup(pair.near);
    ASSERT_TRUE(line_devices.open(0, "FD " + std::to_string(pair.near)).connected);
    put_all(0, "door");
    ASSERT_TRUE(line_devices.drain(0));
    line_devices.close(0);
    EXPECT_EQ(::fcntl(pair.near, F_GETFD), -1);  // the PC's descriptor is closed
    EXPECT_EQ(read_now(pair.far), "door");
    pollfd p{pair.far, POLLIN | POLLRDHUP, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0);  // no end of file, no hang-up
    EXPECT_EQ(::write(bbs, "bbs", 3), 3);
    EXPECT_EQ(read_now(pair.far), "bbs");
    EXPECT_EQ(::fcntl(bbs, F_GETFL) & O_NONBLOCK, 0);  // its flags as found
    ::close(bbs);
}

// A caller on TCP gets each send at once (TCP_NODELAY), not after the
// acknowledgement of the one before; a socket of another kind is left as
// it is.
TEST_F(LineDevice, ATcpLineSendsWithoutDelay) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), size), 0);
    const int caller = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_TRUE(line_devices.open(0, "FD " + std::to_string(caller)).connected);
    int no_delay = 0;
    socklen_t length = sizeof no_delay;
    ASSERT_EQ(::getsockopt(caller, IPPROTO_TCP, TCP_NODELAY, &no_delay, &length), 0);
    EXPECT_NE(no_delay, 0);
    put_all(0, "hello");
    pc::wait_for_event(0);
    EXPECT_EQ(read_now(client), "hello");
    line_devices.close(0);
    ::close(client);

    SocketPair pair;
    ASSERT_TRUE(line_devices.open(1, "FD " + std::to_string(pair.near)).connected);
    put_all(1, "unix");
    pc::wait_for_event(0);
    EXPECT_EQ(read_now(pair.far), "unix");
    line_devices.close(1);
}

// A write to a far end that is gone is a lost carrier, never a SIGPIPE.
TEST_F(LineDevice, WritingToAGoneFarEndDropsTheCarrierWithoutSigpipe) {
    DefaultSigpipe sigpipe_kills;
    for (bool socket : {true, false}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        int fds[2];
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : ::pipe(fds), 0);
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        // The pipe is the sending side only, like standard output.
        if (socket) {
            line_devices.attach(0, fds[0]);
        } else {
            line_devices.attach(0, input[0], fds[1]);
        }
        ::close(socket ? fds[1] : fds[0]);
        put_all(0, "nobody hears this");
        line_devices.hand_on(0);
        EXPECT_TRUE(line_devices.hung_up(0));
        EXPECT_FALSE(line_devices.carrier(0));
        EXPECT_EQ(line_devices.unsent(0), 0u);
        line_devices.close(0);
        ::close(input[1]);
        if (socket) ::close(input[0]);
    }
}

// Output goes to the system in blocks: a few bytes wait for the next wait,
// a block's worth goes at once.
TEST_F(LineDevice, OutputReachesTheLineInBlocksAndAtTheNextWait) {
    SocketPair pair;
    line_devices.attach(0, pair.near);
    put_all(0, "echo");
    EXPECT_EQ(read_now(pair.far), "");
    pc::wait_for_event(0);
    EXPECT_EQ(read_now(pair.far), "echo");

    std::string block(pc::line_block_size, 'b');
    block.back() = 'B';
    put_all(0, block.substr(0, block.size() - 1));
    EXPECT_EQ(read_now(pair.far), "");
    put_all(0, "B");
    EXPECT_EQ(read_now(pair.far), block);

    // The test clock's waits cost no time but still hand output on.
    put_all(0, "key");
    pc.clock.wait(1);
    EXPECT_EQ(read_now(pair.far), "key");
}

// Output the line cannot take at once keeps moving while the PC waits for
// something else (here a delay of the real clock), and arrives whole and in
// order.
TEST_F(LineDevice, AWaitKeepsHandingOnWhatTheLineCouldNotTake) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int small = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    line_devices.attach(0, fds[0]);
    std::string bytes;
    for (std::size_t i = 0; i < 200 * 1024; ++i) bytes += static_cast<char>(i * 13 % 251);
    put_all(0, bytes);
    ASSERT_GT(line_devices.unsent(0), 0u);
    std::string received;
    std::thread reader([&] { received = read_far(fds[1], bytes.size()); });
    auto start = std::chrono::steady_clock::now();
    while (line_devices.unsent(0) > 0 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        pc::idle(100, pc::WaitFor{});
    reader.join();
    EXPECT_EQ(line_devices.unsent(0), 0u);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
    ::close(fds[1]);
}

TEST_F(LineDevice, PurgeThrowsAwayWhatWasNotHandedOn) {
    Pty pty;
    ASSERT_TRUE(line_devices.open(0, pty.path).connected);
    put_all(0, "gone");
    line_devices.purge(0);
    put_all(0, "kept");
    EXPECT_TRUE(line_devices.drain(0));
    EXPECT_EQ(read_far(pty.master, 4), "kept");
    EXPECT_EQ(read_now(pty.master), "");
}

TEST_F(LineDevice, TheRateIsSetOnATtyOnlyAndGivenBackAsFound) {
    Pty pty;
    termios found = unusual_settings(pty.slave);
    SocketPair pair;
    ASSERT_TRUE(line_devices.open(0, pty.path).connected);
    line_devices.attach(1, pair.near);
    struct Case {
        int port;
        long rate;
        bool set;
    } cases[] = {
        {0, 19200, true}, {0, 12345, true}, {0, 115200, true}, {0, 0, false}, {1, 2400, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(line_devices.set_rate(c.port, c.rate), c.set);
    }
    termios now = settings_of(pty.slave);
    EXPECT_EQ(cfgetospeed(&now), B115200);
    line_devices.close(0);
    EXPECT_TRUE(same_settings(settings_of(pty.slave), found));
}

}  // namespace
