// One 8250's registers as a program sees them (pc/com/uart.h lists them),
// and its wire: the bytes on their way between the registers and the line
// device. The chip knows nothing of devices, threads or the interrupt
// controller: its owner (pc/com/uart.cpp) holds the register lock around
// every call, moves bytes between the wire and the device, and hands a
// rising edge of the interrupt output on to the controller.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/com/line_device.h"

namespace pc {

// Register offsets and bits.
enum UartRegister : int {
    uart_data = 0,
    uart_interrupt_enable = 1,
    uart_identification = 2,  // FIFO control when written
    uart_line_control = 3,
    uart_modem_control = 4,
    uart_line_status = 5,
    uart_modem_status = 6,
    uart_scratch = 7,
};

inline constexpr std::uint8_t lcr_break = 0x40, lcr_divisor_latch = 0x80;
inline constexpr std::uint8_t mcr_dtr = 0x01, mcr_rts = 0x02, mcr_out2 = 0x08;

inline constexpr std::size_t uart_wire_size = line_block_size;

// A byte ring of the wire's size.
class UartWire {
  public:
    std::size_t count() const { return count_; }
    std::size_t room() const { return uart_wire_size - count_; }
    void push(std::uint8_t byte) {
        bytes_[(head_ + count_) % uart_wire_size] = byte;
        ++count_;
    }
    std::uint8_t pop() {
        std::uint8_t byte = bytes_[head_];
        head_ = (head_ + 1) % uart_wire_size;
        --count_;
        return byte;
    }
    // Copies the first bytes out without taking them.
    std::size_t peek(std::uint8_t* into, std::size_t room) const {
        std::size_t n = std::min(room, count_);
        for (std::size_t i = 0; i < n; ++i) into[i] = bytes_[(head_ + i) % uart_wire_size];
        return n;
    }
    void drop(std::size_t n) {
        n = std::min(n, count_);
        head_ = (head_ + n) % uart_wire_size;
        count_ -= n;
    }
    void clear() { head_ = count_ = 0; }

  private:
    std::array<std::uint8_t, uart_wire_size> bytes_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
};

// Everything the registers show, and the wire. It starts as a BIOS leaves
// a line with a caller on it: DTR and RTS up, 8N1, 9600 bits per second.
struct UartChip {
    std::uint8_t ier = 0;
    std::uint8_t lcr = 0x03;
    std::uint8_t mcr = mcr_dtr | mcr_rts;
    std::uint8_t msr = 0;
    std::uint8_t scratch = 0;
    std::uint16_t divisor = 12;
    bool fifo = false;
    std::uint8_t trigger = 1;
    bool holding_full = false;  // a byte waits in the transmit holding register
    std::uint8_t holding = 0;
    bool transmit_pending = false;  // the holding register's empty interrupt
    std::uint8_t line_errors = 0;
    bool intr = false;  // the interrupt output as last worked out
    std::uint8_t last_received = 0;
    UartWire received;  // arrived, not read yet
    UartWire sent;      // written, not handed to the device yet
    unsigned dtr_changes = 0;
    bool settings_changed = false;  // line control or divisor to apply to a tty
    bool lines_changed = false;     // DTR or RTS to apply to a tty

    // A register access as the program makes it, with its side effects.
    std::uint8_t read(int reg);
    void write(int reg, std::uint8_t value);
    // The identification register's value, without clearing anything.
    std::uint8_t identify() const;
    // Works the interrupt output out again (it reaches the controller only
    // through OUT2); true on a rising edge.
    bool note_interrupt_line();
    // The device made room on the wire: a byte waiting in the holding
    // register goes on it.
    void refill_holding();
    // The modem status lines (the high nibble of the modem status) as the
    // device has them now; their changes since the last read come up in
    // the low nibble. False when nothing changed.
    bool follow_modem_status(std::uint8_t status);

  private:
    bool interrupt_line() const;
    void write_holding(std::uint8_t value);
};

// The line control value of a format, and the modem status of a device's
// ModemLine bits (-1: a device without modem lines, whose CTS and DSR are
// up) and carrier.
std::uint8_t line_control_of(const LineFormat& format);
std::uint8_t modem_status_of(int lines, bool carrier);

}  // namespace pc
