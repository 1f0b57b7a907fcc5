// Interrupt 14h over real descriptors: a socketpair from the test PC, a pty,
// a pipe as the sending side.
#include "pc/com/fossil.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "pc/wait.h"
#include "tests/support/far_end.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::DefaultSigpipe;
using testpc::read_far;
using testpc::read_now;

using pc::Registers;

constexpr std::uint16_t idle_status = 0x6088;  // transmitter empty, carrier, bit 3
constexpr std::uint16_t byte_waiting = 0x6188;
constexpr std::uint16_t carrier_gone = 0x6008;

Registers call(std::uint8_t function, std::uint16_t port, std::uint8_t al = 0) {
    Registers regs;
    regs.set_ah(function);
    regs.set_al(al);
    regs.dx = port;
    pc::int14(regs);
    return regs;
}

std::uint16_t status(std::uint16_t port = 0) {
    return call(0x03, port).ax;
}

void send(std::string_view bytes, std::uint16_t port = 0) {
    for (char c : bytes) call(0x01, port, static_cast<std::uint8_t>(c));
}

std::string receive(std::size_t count, std::uint16_t port = 0) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(call(0x02, port).al());
    return bytes;
}

// What is waiting, taken while the status says a byte is there.
std::string take_waiting(std::uint16_t port = 0) {
    std::string bytes;
    while ((status(port) & 0x0100) != 0) bytes += static_cast<char>(call(0x02, port).al());
    return bytes;
}

void write_all(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A socketpair line whose sending side holds only a few kilobytes, so that
// output the far end does not read stays in the transmit buffer. Gives
// back the far end (non-blocking), which the test closes.
int narrow_line(int port = 0) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    int size = 4096;
    ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    pc::connect_line(port, fds[0]);
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    return fds[1];
}

// The caller hangs up. The test PC closes its far ends itself.
void hang_up(int far) {
    ::shutdown(far, SHUT_RDWR);
}

TEST(Fossil, InitialiseAnswersOnlyForAConnectedPortWithTheDriverLoaded) {
    testpc::TestPc pc;
    pc.attach_line(1);
    struct Case {
        bool resident;
        std::uint16_t port;
        std::uint16_t ax, bx;
    } cases[] = {
        {true, 1, 0x1954, 0x0509},  // COM2 connected
        {true, 0, 0x0400, 0x0000},  // COM1 has no line: AX unchanged
        {true, 300, 0x0400, 0x0000},
        {false, 1, 0x0400, 0x0000},  // BIOS services only
    };
    for (const Case& c : cases) {
        pc::set_fossil_resident(c.resident);
        Registers regs = call(0x04, c.port);
        EXPECT_EQ(regs.ax, c.ax) << "port " << c.port << " resident " << c.resident;
        EXPECT_EQ(regs.bx, c.bx) << "port " << c.port << " resident " << c.resident;
    }
}

TEST(Fossil, SentBytesArriveInOrder) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    std::string bytes = "Hello\r\n\x1b[1;33m";
    bytes += std::string("\0\xff\x80", 3);
    send(bytes);
    EXPECT_EQ(pc.line_received(far), bytes);
}

std::string pattern(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 7 % 251);
    return bytes;
}

TEST(Fossil, ALargeSendArrivesWholeOnceFlushed) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    std::string bytes = pattern(100 * 1024);
    std::atomic<bool> sent{false};
    std::string received;
    std::thread reader([&] {
        // Starts a while after the sender has filled the line.
        while (!sent) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        received = read_far(far, bytes.size());
    });
    send(bytes);
    sent = true;
    call(0x08, 0);  // returns once the line has taken everything
    EXPECT_EQ(status() & 0x4000, 0x4000);
    reader.join();
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

// Nobody reads while the door sends: the transmit buffer keeps what the
// line does not take, and a reader between the program's calls moves it on.
TEST(Fossil, OutputTheLineCannotTakeYetWaitsInTheTransmitBuffer) {
    testpc::TestPc pc;
    int far = narrow_line();
    std::string bytes = pattern(100 * 1024);
    send(bytes);
    EXPECT_EQ(status() & 0x6000, 0x2000);  // room left, not all sent
    std::string received;
    for (int calls = 0; received.size() < bytes.size() && calls < 100000; ++calls) {
        pc::push_line_output();
        received += read_now(far);
    }
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
    EXPECT_EQ(status(), idle_status);
    ::close(far);
}

// The block call takes as many bytes as the transmit buffer has room for
// and says how many; they go out in order with the rest. Without a line
// nothing is taken, and without the FOSSIL loaded the call is not
// answered (AX as it was).
TEST(Fossil, WriteBlockTakesWhatTheBufferHasRoomFor) {
    testpc::TestPc pc;
    int far = narrow_line();
    const std::string bytes = pattern(pc::transmit_buffer_size + 512 * 1024);
    Registers regs;
    std::size_t taken = 0;
    for (int calls = 0; taken < bytes.size() && calls < 1000; ++calls) {
        regs.set_ah(0x19);
        regs.dx = 0;
        const std::size_t part = std::min<std::size_t>(bytes.size() - taken, 0xFFFF);
        regs.cx = static_cast<std::uint16_t>(part);
        regs.es_di = reinterpret_cast<const std::uint8_t*>(bytes.data()) + taken;
        pc::int14(regs);
        ASSERT_LE(regs.ax, regs.cx);
        taken += regs.ax;
        if (regs.ax < part) break;  // the buffer is full
    }
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, bytes.size());
    EXPECT_EQ(status() & 0x2000, 0);                  // no room left
    EXPECT_EQ(call(0x01, 0, '!').ah() & 0x80, 0x80);  // refused: no room
    std::string received;
    for (int calls = 0; received.size() < taken && calls < 100000; ++calls) {
        pc::push_line_output();
        received += read_now(far);
    }
    EXPECT_TRUE(received == bytes.substr(0, taken));
    ::close(far);

    const std::uint8_t block[] = {'a', 'b'};
    regs = Registers{};
    regs.set_ah(0x19);
    regs.dx = 7;  // nothing connected
    regs.cx = 2;
    regs.es_di = block;
    pc::int14(regs);
    EXPECT_EQ(regs.ax, 0);
    pc::set_fossil_resident(false);
    regs.set_ah(0x19);
    regs.set_al(0);
    pc::int14(regs);
    EXPECT_EQ(regs.ax, 0x1900);
    pc::set_fossil_resident(true);
}

TEST(Fossil, PurgeThrowsAwayWhatTheLineHasNotTaken) {
    testpc::TestPc pc;
    int far = narrow_line();
    send(std::string(30000, 'a'));
    ASSERT_EQ(status() & 0x4000, 0);  // some of it still waits
    call(0x09, 0);
    EXPECT_EQ(status(), idle_status);
    send("END");
    std::string received;
    for (int calls = 0; received.find("END") == std::string::npos && calls < 1000; ++calls) {
        pc::push_line_output();
        received += read_now(far);
    }
    ::close(far);
    ASSERT_GE(received.size(), 3u);
    EXPECT_LT(received.size(), 30003u);
    EXPECT_EQ(received.substr(received.size() - 3), "END");
    EXPECT_EQ(received.find_first_not_of('a'), received.size() - 3);
}

TEST(Fossil, AHangUpDropsWhatWaitsAndFlushDoesNotWaitForIt) {
    testpc::TestPc pc;
    int far = narrow_line();
    send(std::string(30000, 'a'));
    ASSERT_EQ(status() & 0x4000, 0);  // some of it still waits
    hang_up(far);
    call(0x08, 0);  // returns: nobody will take it
    EXPECT_EQ(status(), carrier_gone);
    EXPECT_EQ(call(0x01, 0, 'b').ah() & 0x80, 0x80);
    ::close(far);
}

TEST(Fossil, StatusReportsAWaitingByteAndReceiveTakesIt) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    EXPECT_EQ(status(), idle_status);
    write_all(far, "xy");
    pc::wait_for_event(0);  // the program waits: the next status looks afresh
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(status(), byte_waiting);  // asking again takes nothing
    EXPECT_EQ(receive(1), "x");
    write_all(far, "z");  // arrives behind what was already looked at
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(receive(1), "y");
    EXPECT_EQ(receive(1), "z");
    EXPECT_EQ(status(), idle_status);
}

// Between two waits the status call looks at the line again only once its
// last look is a few ms old; a wait makes the next one look at once. A byte
// that arrives meanwhile is never missed for longer.
TEST(Fossil, StatusLooksAfreshAfterAWaitOrAFewMs) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    EXPECT_EQ(status(), idle_status);
    write_all(far, "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(receive(1), "a");
    EXPECT_EQ(status(), idle_status);
    write_all(far, "b");
    pc.clock.wait(0);  // costs no time, but is a wait
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(receive(1), "b");
    hang_up(far);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(status(), carrier_gone);
}

TEST(Fossil, ReceiveWaitsForTheNextByte) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    std::thread caller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        write_all(far, "k");
    });
    Registers regs = call(0x02, 0);
    caller.join();
    EXPECT_EQ(regs.ax, 'k');
}

TEST(Fossil, CarrierDropsWhenTheFarEndCloses) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    EXPECT_EQ(status(), idle_status);
    hang_up(far);
    pc::wait_for_event(0);
    EXPECT_EQ(status(), carrier_gone);    // nothing waiting: an end of file is not data
    EXPECT_EQ(call(0x02, 0).ax, 0x8000);  // receive gives up at once, byte 0
}

TEST(Fossil, BytesSentBeforeAHangUpCanStillBeRead) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    write_all(far, "ab");
    hang_up(far);
    EXPECT_EQ(status() & 0x0180, 0x0100);  // waiting, and no carrier
    EXPECT_EQ(receive(2), "ab");
    EXPECT_EQ(status(), carrier_gone);
}

TEST(Fossil, FlushAndPurgeLeaveTheLineWorking) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    send("ab");
    call(0x08, 0);
    call(0x09, 0);
    call(0x05, 0);
    send("c");
    EXPECT_EQ(pc.line_received(far), "abc");
    EXPECT_EQ(status(), idle_status);
}

TEST(Fossil, BiosServicesAnswerWithoutTheDriver) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    pc::set_fossil_resident(false);
    EXPECT_FALSE(pc::fossil_resident());
    send("out");
    EXPECT_EQ(pc.line_received(far), "out");
    write_all(far, "i");
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(receive(1), "i");
    pc::reset_lines();
    EXPECT_TRUE(pc::fossil_resident());
    EXPECT_FALSE(pc::line_connected(0));
}

TEST(Fossil, APortWithoutALineHasNoCarrierAndDropsWhatIsSent) {
    testpc::TestPc pc;
    EXPECT_EQ(status(3), carrier_gone);
    EXPECT_EQ(call(0x01, 3, 'a').ah() & 0x80, 0x80);  // timed out
    EXPECT_EQ(call(0x02, 3).ax, 0x8000);
}

TEST(Fossil, APtyWorksAsTheLineAndCarriesRawBytes) {
    testpc::TestPc pc;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    pc::connect_line(0, slave);
    EXPECT_EQ(call(0x04, 0).ax, 0x1954);
    EXPECT_EQ(status(), idle_status);  // a pty has no modem lines: the carrier is there

    write_all(master, "\r\x03\x7f");  // CR, Ctrl-C and DEL come through untouched
    pc::wait_for_event(1000, true);   // a pty hands bytes over a moment later
    EXPECT_EQ(status(), byte_waiting);
    EXPECT_EQ(take_waiting(), "\r\x03\x7f");
    send("\n");             // no CR added, and no echo of what the caller typed
    pc::wait_for_event(0);  // output is handed on at the next wait
    EXPECT_EQ(read_far(master, 1), "\n");
    call(0x08, 0);
    call(0x09, 0);

    ::close(master);
    EXPECT_EQ(status(), carrier_gone);
}

TEST(Fossil, TheLinesTtySettingsComeBackAtDisconnect) {
    testpc::TestPc pc;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int watcher = ::dup(slave);
    termios before{};
    ::tcgetattr(watcher, &before);
    pc::connect_line(0, slave);
    termios during{};
    ::tcgetattr(watcher, &during);
    EXPECT_EQ(during.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_NE(::fcntl(watcher, F_GETFL) & O_NONBLOCK, 0);
    pc::disconnect_line(0);
    termios after{};
    ::tcgetattr(watcher, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(::fcntl(watcher, F_GETFL) & O_NONBLOCK, 0);
    ::close(watcher);
    ::close(master);
}

TEST(Fossil, ConnectedDescriptorsAreKeptFromChildrenAndClosedAtDisconnect) {
    testpc::TestPc pc;
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);  // inheritable as made
    pc::connect_line(2, fds[0]);
    EXPECT_TRUE(pc::line_connected(2));
    EXPECT_NE(::fcntl(fds[0], F_GETFD) & FD_CLOEXEC, 0);
    // A socket's flags are shared with whoever handed it over: they stay
    // as found, and each call on it is non-blocking instead.
    EXPECT_EQ(::fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    pc::disconnect_line(2);
    EXPECT_FALSE(pc::line_connected(2));
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // closed by the PC
    ::close(fds[1]);
}

TEST(Fossil, SendingToAClosedPeerIsDroppedWithoutSigpipe) {
    DefaultSigpipe sigpipe_kills;
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    hang_up(far);
    send("lost");
    EXPECT_EQ(status(), carrier_gone);
}

TEST(Fossil, AWritingPipeWithoutItsReaderDropsTheCarrierWithoutSigpipe) {
    DefaultSigpipe sigpipe_kills;
    testpc::TestPc pc;
    int input[2], output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    pc::connect_line(0, input[0], output[1]);  // like standard input and output
    send("to");
    call(0x08, 0);
    EXPECT_EQ(read_far(output[0], 2), "to");
    write_all(input[1], "k");
    EXPECT_EQ(receive(1), "k");

    ::close(output[0]);
    send("nobody");
    call(0x08, 0);  // the write fails: nobody reads
    EXPECT_EQ(status() & 0x0080, 0);
    ::close(input[1]);
}

TEST(Fossil, ALineByteEndsAWaitAndAHungUpLineNoLongerDoes) {
    testpc::TestPc pc;
    int far = pc.attach_line(0);
    using Clock = std::chrono::steady_clock;
    write_all(far, "z");
    auto start = Clock::now();
    pc::wait_for_event(5000, true);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
    EXPECT_EQ(receive(1), "z");

    hang_up(far);
    pc::wait_for_event(0);
    EXPECT_EQ(status(), carrier_gone);
    start = Clock::now();
    pc::wait_for_event(200, true);  // the closed socket is readable, but no longer watched
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

}  // namespace
