// The master 8259 interrupt controller: IRQ lines 0 to 7 on vectors 08h to
// 0Fh, the command port at 20h and the mask register at 21h.
//
// A device raises a request by an edge on its line (request()): the
// controller latches it in the request register, and lets it through to
// the processor when its mask bit is clear and no request of the same or
// a higher priority (a lower line number) is in service. The processor's
// acknowledge moves it to the in-service register, where it stays until
// the handler writes an end of interrupt to port 20h. A request latched
// while its line is masked or another is in service waits there.
//
// Port 21h reads and writes the mask register (a set bit masks the line).
// Port 20h takes the end of interrupt (20h: the highest in service; 60h +
// line: that line) and the register read select (0Ah: reads of port 20h
// give the request register, 0Bh: the in-service register). The
// initialisation words are not taken: the controller stays as the BIOS
// set it up.
//
// The controller keeps its registers under a lock of its own; any thread
// may raise a request or use the ports.
#pragma once

#include <cstdint>

namespace pc {

inline constexpr std::uint16_t pic_command_port = 0x20;
inline constexpr std::uint16_t pic_mask_port = 0x21;
inline constexpr std::uint8_t irq_vector_base = 0x08;
// The mask register as the BIOS leaves it: the timer, the keyboard, the
// cascade and the floppy on; the COM ports' lines 3 and 4, 5 and the
// printer's 7 masked.
inline constexpr std::uint8_t pic_mask_at_start = 0xB8;

std::uint8_t pic_in(std::uint16_t port);
void pic_out(std::uint16_t port, std::uint8_t value);

// An edge on an IRQ line (0 to 7).
void pic_request(int irq);

// Whether a latched request would be let through now.
bool pic_deliverable();
// The processor's acknowledge: the line of the request let through, now
// in service, or -1 when there is none.
int pic_acknowledge();

// Called (from the thread that made it so) whenever a request has become
// deliverable: by a request, an unmasking or an end of interrupt. The
// device threads use it to learn that an interrupt waits for them.
void set_pic_notice(void (*notice)());

// Back to the state the BIOS leaves: nothing requested or in service, the
// mask as at start. For tests.
void reset_pic();

}  // namespace pc
