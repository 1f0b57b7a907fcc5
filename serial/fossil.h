// The FOSSIL calls the line operations make. Each is one interrupt 14h with
// the function in AH and the 0-based port (COM1 = 0) in DX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace serial {

// The status word of fossil_status (and of fossil_send): AH bit 01h a
// received byte is waiting, bit 20h the transmit buffer has room, bit 80h
// the byte sent was not taken; AL bit 80h the data carrier is detected.
inline constexpr std::uint16_t fossil_data_ready = 0x0100;
inline constexpr std::uint16_t fossil_room_to_send = 0x2000;
inline constexpr std::uint16_t fossil_timed_out = 0x8000;
inline constexpr std::uint16_t fossil_carrier_detect = 0x0080;

// 04h with BX = 0: whether a FOSSIL answered with its signature 1954h.
bool fossil_init(std::uint16_t port);
// 01h with AL = the byte: transmits. The status word after it; a byte the
// driver had no room for comes back timed out with the carrier still up.
std::uint16_t fossil_send(std::uint16_t port, std::uint8_t byte);
// 19h with CX and ES:DI = the bytes: transmits as many as the driver has
// room for, and gives back how many; 0 where no FOSSIL answers (the BIOS
// services know no block call).
std::size_t fossil_write_block(std::uint16_t port, std::string_view bytes);
// 03h: the status word (AX).
std::uint16_t fossil_status(std::uint16_t port);
// 02h: the received byte (AL); waits for one if none is there.
std::uint8_t fossil_receive(std::uint16_t port);
// 08h: returns when everything queued has been sent.
void fossil_flush(std::uint16_t port);
// 09h: throws queued output away.
void fossil_purge(std::uint16_t port);
// 05h: de-initialises the port.
void fossil_deinit(std::uint16_t port);

}  // namespace serial
