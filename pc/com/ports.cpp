// Each port address goes to the device decoding it.
#include "pc/com/ports.h"

#include "pc/com/pic.h"
#include "pc/com/uart.h"

namespace pc {

namespace {

constexpr std::uint8_t nothing_answers = 0xFF;

bool is_pic(std::uint16_t address) {
    return address == pic_command_port || address == pic_mask_port;
}

}  // namespace

std::uint8_t port_in(std::uint16_t address) {
    if (is_pic(address)) return pic_in(address);
    std::uint8_t value = nothing_answers;
    // Even a read has side effects: the main flow's first access to an attached COM port claims
    // its line device and starts the UART's thread.
    if (uart_in(address, value)) return value;
    return nothing_answers;
}

void port_out(std::uint16_t address, std::uint8_t value) {
    if (is_pic(address)) return pic_out(address, value);
    // False means no UART took the byte, which callers are not told.
    uart_out(address, value);
}

}  // namespace pc
