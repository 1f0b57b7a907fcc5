// The interrupt flag as a lock, the vector table and the processor's way of
// taking a hardware interrupt.
//
// The flag is a mutex that whoever disables interrupts holds: the main
// flow between CLI and STI, a device thread while it runs a handler. The
// sections it guards are short (a ring update, a register's
// read-modify-write), so a taker spins a little before it sleeps: the main
// flow and the device thread take turns at it for every byte of a long
// transmission.
#include "pc/com/interrupts.h"

#include <array>
#include <atomic>
#include <mutex>

#include "pc/com/pic.h"

namespace pc {

namespace {

struct Processor {
    std::mutex flag;
    std::array<std::atomic<InterruptHandler>, 256> vectors{};
};

Processor cpu;

// Whether this thread holds the flag: the main flow with interrupts
// disabled, or a device thread inside a handler.
thread_local bool holds_flag = false;

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void take_flag() {
    for (int spin = 0; spin < 400; ++spin) {
        if (cpu.flag.try_lock()) return;
        relax();
    }
    cpu.flag.lock();
}

// What the BIOS leaves at a hardware interrupt's vector: the interrupt is
// ended and nothing else happens.
void end_unexpected_interrupt() {
    pic_out(pic_command_port, 0x20);
}

// Every other vector: a return at once.
void return_at_once() {}

bool is_hardware_vector(int number) {
    return number >= irq_vector_base && number < irq_vector_base + 8;
}

}  // namespace

InterruptHandler get_vector(std::uint8_t number) {
    InterruptHandler handler = cpu.vectors[number].load();
    if (handler != nullptr) return handler;
    return is_hardware_vector(number) ? end_unexpected_interrupt : return_at_once;
}

void set_vector(std::uint8_t number, InterruptHandler handler) {
    cpu.vectors[number].store(handler);
}

void disable_interrupts() {
    if (holds_flag) return;
    take_flag();
    holds_flag = true;
}

void enable_interrupts() {
    if (!holds_flag) return;
    holds_flag = false;
    cpu.flag.unlock();
}

bool interrupts_enabled() {
    return !holds_flag;
}

bool serve_interrupts() {
    // Code that has interrupts disabled takes none.
    if (holds_flag) return false;
    bool served = false;
    while (pic_deliverable()) {
        take_flag();
        holds_flag = true;
        const int line = pic_acknowledge();
        if (line >= 0) {
            get_vector(static_cast<std::uint8_t>(irq_vector_base + line))();
            served = true;
        }
        // The return from the interrupt enables interrupts again (unless
        // the handler already did).
        enable_interrupts();
    }
    return served;
}

void reset_vectors() {
    for (auto& vector : cpu.vectors) vector.store(nullptr);
}

}  // namespace pc
