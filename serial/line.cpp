// The line operations over the driver chosen at line_open.
#include "serial/line.h"

#include <string>

#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/fossil.h"
#include "serial/uart.h"

namespace serial {

LineState line_state;

namespace {

bool on_fossil() {
    return line_state.driver == LineDriver::fossil;
}

bool on_uart() {
    return line_state.driver == LineDriver::uart;
}

std::uint16_t status() {
    return fossil_status(line_state.port);
}

bool transmit_ring_full() {
    return uart_state.uart_installed && uart_state.tx_count.load(std::memory_order_acquire) >=
                                            static_cast<std::int16_t>(uart_ring_size);
}

// The FOSSIL had no room: the byte was refused with the carrier still up.
bool refused_for_room(std::uint16_t status) {
    return (status & fossil_timed_out) != 0 && (status & fossil_carrier_detect) != 0;
}

// The program's room wait stays across a close and an open.
void use_driver(LineDriver driver, std::uint16_t port) {
    line_state.driver = driver;
    line_state.port = port;
}

void wait_for_room() {
    constexpr int look_again_ms = 1000;
    if (line_state.room_wait != nullptr) {
        line_state.room_wait();
    } else {
        pc::stand_for_output(look_again_ms);
    }
}

}  // namespace

void set_room_wait(RoomWait wait) {
    line_state.room_wait = wait;
}

bool line_open(bool internal_driver, std::uint16_t port) {
    if (internal_driver) {
        int error = uart_ok;
        uart_install(port, error);
        if (error != uart_ok) {
            pc::screen.write_line("com_install error: code = " + std::to_string(error));
            pc::halt(0);
        }
        use_driver(LineDriver::uart, port);
        return true;
    }
    // Chosen even when no FOSSIL answers: after a DOS shell the door goes on
    // with the same calls, which the BIOS serial services answer.
    use_driver(LineDriver::fossil, port);
    return fossil_init(port);
}

void line_close() {
    if (on_fossil()) fossil_deinit(line_state.port);
    if (on_uart()) uart_uninstall();
    use_driver(LineDriver::none, 0);
}

void line_flush() {
    if (on_fossil()) fossil_flush(line_state.port);
    if (on_uart()) uart_wait_sent();
}

void line_purge() {
    if (on_fossil()) fossil_purge(line_state.port);
    if (on_uart()) uart_reset_tx();
}

// The FOSSIL keeps the rate the BBS or the driver gave the port. A rate
// of 0 is none known (no drop file, or one that gives none): the port
// keeps the rate it has rather than being slowed to the slowest divisor.
void line_set_rate(std::uint16_t baud) {
    if (!on_uart()) return;
    uart_set_line_format();
    if (baud != 0) uart_set_rate(baud);
}

void line_send_char(std::uint8_t byte) {
    if (on_fossil()) {
        while (refused_for_room(fossil_send(line_state.port, byte))) wait_for_room();
    } else if (on_uart()) {
        while (transmit_ring_full()) wait_for_room();
        uart_send(byte);
    }
}

// The FOSSIL takes a text in blocks, as far as its buffer has room; a byte
// it did not take goes the way of line_send_char, which waits for room (or
// drops the byte once the carrier is gone). Every byte goes in order.
void line_send(std::string_view text) {
    while (!text.empty()) {
        if (on_fossil()) {
            text.remove_prefix(fossil_write_block(line_state.port, text));
            if (text.empty()) return;
        }
        line_send_char(static_cast<std::uint8_t>(text.front()));
        text.remove_prefix(1);
    }
}

bool line_read_char(std::uint8_t& byte) {
    byte = 0;
    if (on_uart()) {
        if (uart_state.rx_count.load(std::memory_order_acquire) == 0) return false;
        byte = uart_read();
        return true;
    }
    if (!on_fossil() || (status() & fossil_data_ready) == 0) return false;
    byte = fossil_receive(line_state.port);
    return true;
}

bool line_char_waiting() {
    if (on_uart())
        return uart_state.uart_installed && uart_state.rx_count.load(std::memory_order_acquire) > 0;
    return on_fossil() && (status() & fossil_data_ready) != 0;
}

bool line_carrier_lost() {
    if (on_uart()) return !uart_carrier();
    return on_fossil() && (status() & fossil_carrier_detect) == 0;
}

bool line_has_room() {
    if (on_uart()) return !transmit_ring_full();
    return !on_fossil() || (status() & fossil_room_to_send) != 0;
}

}  // namespace serial
