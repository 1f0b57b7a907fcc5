// The 8250-family UARTs of COM1 to COM4: eight registers from 3F8h, 2F8h,
// 3E8h and 2E8h, the interrupt on IRQ 4, 3, 4 and 3. A UART answers only
// where its COM port (0-based: COM1 is port 0) has a line device; it is
// that device's near end. The registers:
//
//   +0  receive buffer (read) and transmit holding (write); with the
//       divisor latch access bit (line control 80h) the divisor's low byte
//   +1  interrupt enable: 01h received data, 02h transmit holding register
//       empty, 04h line status, 08h modem status; with the access bit the
//       divisor's high byte
//   +2  interrupt identification (read): 01h nothing pending, else 06h line
//       status, 04h received data, 0Ch received data waiting below the
//       FIFO's trigger level (its time-out), 02h transmit holding register
//       empty, 00h modem status, in that order of priority, with C0h added
//       while the FIFO is on. A read reporting 02h clears that cause.
//       FIFO control (write), as on a 16550: 01h on, 02h clears what has
//       been received, C0h the trigger level (1, 4, 8 or 14 bytes)
//   +3  line control: word length, stop bits, parity, break (40h), divisor
//       latch access (80h)
//   +4  modem control: DTR 01h, RTS 02h, OUT1 04h, OUT2 08h (lets the
//       interrupt through to the controller), loop 10h (kept, not acted on)
//   +5  line status: data ready 01h, transmit holding register empty 20h,
//       transmitter empty 40h; the error bits never come up here
//   +6  modem status: CTS 10h, DSR 20h, ring 40h, carrier detect 80h, and
//       their changes since the last read in the low nibble
//   +7  scratch
//
// The line is as fast as its device takes bytes: a byte written to the
// transmit holding register goes out at once while the UART's wire (a
// block of line_block_size bytes on its way to the device) has room, so
// the register is empty again at once and its interrupt comes back; the
// received bytes wait on the wire into the receive buffer one after the
// other, so the data-ready bit stays up until all are read. Nothing is
// lost inside the UART: what does not fit on the wire waits in the device.
//
// On a serial tty the UART drives the port as the program programs it:
// the divisor sets the rate (115200 / divisor, exactly, standard or not),
// line control the format and the break, DTR and RTS follow modem control.
// Modem control, line control and the divisor start as the tty was found;
// on other devices they start as a BBS leaves a line with a caller on it
// (DTR and RTS up, 8 data bits, no parity, 1 stop bit). The carrier detect
// bit follows the device's carrier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/com/line_device.h"

namespace pc {

inline constexpr int uart_count = 4;
inline constexpr std::uint16_t uart_bases[uart_count] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int uart_irqs[uart_count] = {4, 3, 4, 3};
// The rate at divisor 1: the 1.8432 MHz crystal divided by 16.
inline constexpr long uart_top_rate = 115200;

// The register addresses decoded by a UART that answers, for the port
// space (pc/com/ports.h): false when no UART answers at the address. The
// first access to a COM port's UART on the main flow brings it up (and
// its device thread with it); from a device thread only a UART that is up
// answers.
bool uart_in(std::uint16_t address, std::uint8_t& value);
bool uart_out(std::uint16_t address, std::uint8_t value);

// What a probe on a UART shows, without the side effects of a register
// read: for tests.
struct UartProbe {
    bool up = false;
    std::uint8_t interrupt_enable = 0;
    std::uint8_t line_control = 0;
    std::uint8_t modem_control = 0;
    std::uint16_t divisor = 0;
    bool fifo_on = false;
    unsigned dtr_changes = 0;  // how often modem control changed DTR since the UART came up
    std::size_t unread = 0;    // received bytes the program has not read yet
};
UartProbe probe_uart(int com);

// The rate a divisor gives on a serial port (115200 / divisor, exactly:
// a serial tty is set to it whether or not it is a standard rate) and the
// format of a line control value.
long rate_of_divisor(std::uint16_t divisor);
LineFormat format_of_line_control(std::uint8_t line_control);

}  // namespace pc
