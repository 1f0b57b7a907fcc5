// Interrupt 14h: the FOSSIL driver, resident over the line devices, and the
// BIOS serial services that answer when no FOSSIL is loaded.
//
// A COM port's "cable" is a descriptor: a serial tty (the modem's carrier
// detect is the carrier), a pty, a socket or a pipe pair (the carrier is
// there until the far end closes or hangs up).
#pragma once

#include <cstdint>

namespace pc {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

// The FOSSIL answers AH 01h (transmit, waiting for room), 02h (receive,
// waiting for a byte), 03h (status: AH bit 01h data ready, bit 20h/40h
// transmitter empty; AL bit 80h carrier detect, bit 08h always set), 04h
// (initialise: AX = 1954h when a device is connected to port DX), 05h
// (de-initialise), 08h (wait until output is sent), 09h (purge output).
// DX is the 0-based port. Other functions return AX unchanged.
void int14(Registers& regs);

// Connects a descriptor as the line of a 0-based port (COM1 = 0), for
// reading and writing; the PC owns it from then on and closes it at
// disconnect. A second descriptor may be given for writing (standard
// output as the line's sending side); -1 means the same one.
void connect_line(int port, int fd, int write_fd = -1);
void disconnect_line(int port);
bool line_connected(int port);

// Whether the FOSSIL is resident. It is loaded by default; without it the
// BIOS services answer 01h/02h/03h over the same lines and 04h fails.
void set_fossil_resident(bool resident);
bool fossil_resident();

// Disconnects every line and loads the FOSSIL again (for tests).
void reset_lines();

}  // namespace pc
