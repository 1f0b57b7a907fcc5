// Interrupt 14h: the FOSSIL driver, resident over the line devices
// (pc/line_device.h), and the BIOS serial services that answer when no
// FOSSIL is loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/com/line_device.h"

namespace pc {

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    const std::uint8_t* es_di = nullptr;  // the buffer of a block call (ES:DI)
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
};

// The FOSSIL answers AH 01h (transmit, when there is room), 02h (receive,
// waiting for a byte), 03h (status: AH bit 01h data ready, bit 20h/40h
// transmitter empty; AL bit 80h carrier detect, bit 08h always set), 04h
// (initialise: AX = 1954h when a device is connected to port DX), 05h
// (de-initialise), 08h (wait until output is sent), 09h (purge output),
// 19h (write block: CX bytes from ES:DI, as many as the transmit buffer
// takes; AX the count taken). DX is the 0-based port. Other functions
// return AX unchanged.
//
// In detail:
// - Output waits in the port's transmit buffer (transmit_buffer_size
//   bytes) and goes to the line in blocks: once a block's worth has been
//   queued, at the program's next wait (any wait of the PC), and at 08h, so
//   what the program sends between two waits leaves in one piece. 03h's AH
//   bit 20h: the buffer has room; bit 40h: it is empty. 01h with the
//   buffer full hands on what the line takes at once; still without room,
//   the byte is refused (AH bit 80h, with AL's carrier still set): the
//   program waits for room in its own way and sends it again. 08h waits until the buffer is empty
//   (and a serial port has sent it), but for a line that takes nothing for a few seconds no longer:
//   the buffer is thrown away then (LineDevices::drain). 09h throws the buffer away. A hang-up
//   drops it.
// - 01h returns the status as last known; 03h looks at the line (gathers
//   what has arrived, looks for a hang-up or a lost carrier detect) when
//   the program has waited since its last look, or that look is a few ms
//   old (pc/look_gate.h), and otherwise answers as last known: a status
//   call that finds nothing new costs no system call. 01h sets AH bit
//   80h when the byte was not taken: no room (the carrier bit set), or
//   dropped (no line, or the far end is gone). 02h returns the byte in AL with AH 0,
//   or AX = 8000h once the carrier is gone.
// - 04h also sets BX = 0509h (BH revision 5, BL the highest function).
//   05h gives the line's device back as it was found (a tty's settings,
//   the descriptors' flags); the next call on the port takes it again.
// - A port without a line has no carrier; what is sent to it is dropped.
// - A wait for a byte or for output to be sent gives way to a pending
//   terminating signal, so that the main flow gets back to act on it.
void int14(Registers& regs);

inline constexpr std::size_t transmit_buffer_size = line_output_capacity;

// Connects a descriptor as the line of a 0-based port (COM1 = 0), for
// reading and writing, through the line devices: the PC owns it from then
// on and closes it at disconnect. A second descriptor may be given for
// writing (standard output as the line's sending side); -1 means the same
// one. Ports are 0 to 255; for any other port the descriptors are closed.
// While connected the descriptors are close-on-exec and non-blocking, a
// tty is raw, and the reading side's input ends the PC's key-loop waits;
// flags and tty settings are put back at disconnect (and at the process's
// exit).
void connect_line(int port, int fd, int write_fd = -1);
void disconnect_line(int port);
bool line_connected(int port);

// Hands every line's waiting output on as far as the lines take it, without
// waiting. The program's own calls do this for their port; a reader of the
// far end that runs between the program's calls (the test PC) calls it to
// see what the program has sent.
void push_line_output();

// Whether the FOSSIL is resident. It is loaded by default; without it the
// BIOS services answer 01h/02h/03h over the same lines and 04h fails.
void set_fossil_resident(bool resident);
bool fossil_resident();

// Disconnects every line and loads the FOSSIL again (for tests).
void reset_lines();

}  // namespace pc
