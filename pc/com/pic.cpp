// The master 8259: request, mask and in-service registers, the priority
// rule and the end of interrupt.
#include "pc/com/pic.h"

#include <atomic>
#include <mutex>

namespace pc {

namespace {

struct Pic {
    std::mutex lock;
    std::uint8_t requested = 0;   // the request register
    std::uint8_t in_service = 0;  // the in-service register
    std::uint8_t mask = pic_mask_at_start;
    bool read_in_service = false;  // what a read of port 20h gives
    std::atomic<void (*)()> notice{nullptr};
};

Pic pic;

// The line a request would be let through on, or -1. Line 0 has the
// highest priority; a request waits while one of the same or a higher
// priority is in service.
int next_line() {
    const std::uint8_t waiting = pic.requested & static_cast<std::uint8_t>(~pic.mask);
    for (int line = 0; line < 8; ++line) {
        const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
        if (pic.in_service & bit) return -1;
        if (waiting & bit) return line;
    }
    return -1;
}

void tell_if(bool deliverable) {
    if (!deliverable) return;
    if (void (*notice)() = pic.notice.load()) notice();
}

void end_of_interrupt(int line) {
    if (line < 0) {
        for (line = 0; line < 8 && !(pic.in_service & (1u << line)); ++line) {
        }
        if (line == 8) return;
    }
    pic.in_service &= static_cast<std::uint8_t>(~(1u << line));
}

}  // namespace

std::uint8_t pic_in(std::uint16_t port) {
    std::lock_guard<std::mutex> hold(pic.lock);
    if (port == pic_mask_port) return pic.mask;
    return pic.read_in_service ? pic.in_service : pic.requested;
}

void pic_out(std::uint16_t port, std::uint8_t value) {
    bool deliverable = false;
    {
        std::lock_guard<std::mutex> hold(pic.lock);
        if (port == pic_mask_port) {
            pic.mask = value;
        } else if ((value & 0x18) == 0x08) {  // register read select
            if (value & 0x02) pic.read_in_service = (value & 0x01) != 0;
        } else if ((value & 0x18) == 0x00) {  // end of interrupt
            if ((value & 0xE0) == 0x20) end_of_interrupt(-1);
            if ((value & 0xE0) == 0x60) end_of_interrupt(value & 0x07);
        }
        deliverable = next_line() >= 0;
    }
    tell_if(deliverable);
}

void pic_request(int irq) {
    if (irq < 0 || irq > 7) return;
    bool deliverable = false;
    {
        std::lock_guard<std::mutex> hold(pic.lock);
        pic.requested |= static_cast<std::uint8_t>(1u << irq);
        deliverable = next_line() >= 0;
    }
    tell_if(deliverable);
}

bool pic_deliverable() {
    std::lock_guard<std::mutex> hold(pic.lock);
    return next_line() >= 0;
}

int pic_acknowledge() {
    std::lock_guard<std::mutex> hold(pic.lock);
    const int line = next_line();
    if (line < 0) return -1;
    pic.requested &= static_cast<std::uint8_t>(~(1u << line));
    pic.in_service |= static_cast<std::uint8_t>(1u << line);
    return line;
}

void set_pic_notice(void (*notice)()) {
    pic.notice.store(notice);
}

void reset_pic() {
    std::lock_guard<std::mutex> hold(pic.lock);
    pic.requested = 0;
    pic.in_service = 0;
    pic.mask = pic_mask_at_start;
    pic.read_in_service = false;
}

}  // namespace pc
