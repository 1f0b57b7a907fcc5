// The door's own UART driver receiving: bytes typed at the far end of COM1
// reach the emulated UART's receiver, its interrupt runs the driver's
// handler, which fills the receive ring, and the door reads the ring.
//
// The emulation has no way in to the receiver but the line device, and
// the device thread moves the bytes; after each burst of typing the PC is
// settled (the thread has moved everything and the handler has run for
// it), so that what the ring holds depends on the input alone, however the
// thread was scheduled.
//
// The input is a script of steps, each a byte: 00xxxxxx types the next
// x + 1 input bytes; 01xxxxxx types x * 128 bytes of a pattern (to fill
// the ring past its end with a short input); 10xxxxxx reads x + 1 bytes;
// 11xxxxxx throws away what was received (x odd) or reads everything.
//
// Checked: every byte typed reaches the ring in order while there is room
// and the bytes after that are dropped; the ring's count never passes
// 4096 and always equals what was typed and kept less what was read; the
// ring holds exactly those bytes from its tail on; each read gives the
// oldest byte, 0 and no byte waiting when the ring is empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>

#include "fuzz/caller_line.h"
#include "pc/dos.h"
#include "pc/wait.h"
#include "serial/line.h"
#include "serial/uart.h"

namespace {

constexpr std::uint16_t com1 = 0;  // the FOSSIL's count, 0-based

struct Harness {
    int far_end = -1;
    std::deque<std::uint8_t> kept;  // typed and not read: what the ring must hold
    std::uint32_t pattern_at = 0;   // the pattern goes on from input to input
};

Harness harness;

void check_ring() {
    const serial::UartState& u = serial::uart_state;
    const std::size_t count = u.rx_count.load();
    if (count > serial::uart_ring_size) fuzzing::fail("the receive ring holds more than 4096");
    if (count != harness.kept.size()) fuzzing::fail("the ring's count is not what was kept");
    if ((u.rx_tail + count) % serial::uart_ring_size != u.rx_head)
        fuzzing::fail("the ring's head and tail do not span its count");
    for (std::size_t i = 0; i < count; ++i) {
        if (u.rx_ring[(u.rx_tail + i) % serial::uart_ring_size] != harness.kept[i])
            fuzzing::fail("the ring does not hold the bytes typed, in order");
    }
}

void type(const std::string& bytes) {
    fuzzing::far_end_types(harness.far_end, bytes);
    pc::settle_devices();
    for (const char byte : bytes) {
        if (harness.kept.size() < serial::uart_ring_size)
            harness.kept.push_back(static_cast<std::uint8_t>(byte));
    }
    check_ring();
}

void read_bytes(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const bool waiting = serial::line_char_waiting();
        std::uint8_t byte = 0xFF;
        const bool got = serial::line_read_char(byte);
        if (harness.kept.empty()) {
            if (waiting || got || byte != 0) fuzzing::fail("an empty ring gave a byte");
            continue;
        }
        if (!waiting || !got || byte != harness.kept.front())
            fuzzing::fail("a read did not give the oldest byte received");
        harness.kept.pop_front();
    }
    check_ring();
}

std::string pattern(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i, ++harness.pattern_at)
        bytes += static_cast<char>((harness.pattern_at * 7 + harness.pattern_at / 251) % 256);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::reset_pc();
    serial::line_state = {};
    serial::reset_uart();
    harness.far_end = fuzzing::connect_far_end(com1);
    if (!serial::line_open(true, com1 + 1)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each input starts with an empty ring, wherever its head is.
    serial::uart_reset_rx();
    harness.kept.clear();
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t step = data[at++];
        const std::size_t x = step & 0x3F;
        switch (step >> 6) {
            case 0: {
                const std::size_t n = std::min(x + 1, size - at);
                type(std::string(reinterpret_cast<const char*>(data + at), n));
                at += n;
                break;
            }
            case 1:
                type(pattern(x * 128));
                break;
            case 2:
                read_bytes(x + 1);
                break;
            default:
                if (x & 1) {
                    serial::uart_reset_rx();
                    harness.kept.clear();
                    check_ring();
                } else {
                    read_bytes(harness.kept.size() + 1);
                }
                break;
        }
    }
    return 0;
}
