// The PC's I/O port space: a byte read or written at a 16-bit address. The
// master interrupt controller answers at 20h and 21h (pc/com/pic.h), a UART
// at each COM port's eight addresses from 3F8h, 2F8h, 3E8h and 2E8h
// (pc/com/uart.h) while that port has a line device. Nothing else answers:
// a read there gives FFh, as the floating bus of a PC does, and a write is
// lost.
#pragma once

#include <cstdint>

namespace pc {

std::uint8_t port_in(std::uint16_t address);
void port_out(std::uint16_t address, std::uint8_t value);

}  // namespace pc
