// The processor's side of hardware interrupts: the interrupt flag and the
// table of 256 interrupt vectors.
//
// The interrupt flag is real mutual exclusion. disable_interrupts() (CLI)
// waits until no interrupt handler is running and keeps every handler out
// until enable_interrupts() (STI); a handler runs with the flag taken, so
// it never runs while the main flow has interrupts disabled, and two
// handlers never run at once. As on the processor, the flag belongs to
// whoever runs: disabling twice is the same as once, and enabling when
// interrupts are on does nothing.
//
// Hardware interrupts come from the PC's devices: a device thread that has
// raised a request at the interrupt controller (pc/com/pic.h) calls
// serve_interrupts(), which takes the flag, acknowledges the request and
// runs the handler the vector points at, as the processor would between
// two instructions of the main flow.
#pragma once

#include <cstdint>

namespace pc {

// A handler as the vector table holds it: the code an interrupt runs. It
// must end a hardware interrupt at the controller itself (end of interrupt
// on port 20h), as on the PC.
using InterruptHandler = void (*)();

InterruptHandler get_vector(std::uint8_t number);
void set_vector(std::uint8_t number, InterruptHandler handler);

void disable_interrupts();
void enable_interrupts();
// Whether the code that asks may be interrupted now: false inside a
// handler and between disable_interrupts() and enable_interrupts().
bool interrupts_enabled();

// For device threads: runs the handlers of every request the interrupt
// controller lets through, one after another, each with the flag taken
// (waiting while the main flow has interrupts disabled). Returns whether
// any ran.
bool serve_interrupts();

// The vectors as the BIOS leaves them: the hardware interrupt vectors (08h
// to 0Fh) point at a handler that only ends the interrupt, every other one
// at a handler that returns at once. For tests; no handler may be running.
void reset_vectors();

}  // namespace pc
