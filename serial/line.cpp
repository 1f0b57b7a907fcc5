// The line operations over the driver chosen at line_open.
#include "serial/line.h"

#include <string>

#include "pc/dos.h"
#include "pc/screen.h"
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

}  // namespace

bool line_open(bool internal_driver, std::uint16_t port) {
    if (internal_driver) {
        int error = uart_ok;
        uart_install(port, error);
        if (error != uart_ok) {
            pc::screen.write_line("com_install error: code = " + std::to_string(error));
            pc::halt(0);
        }
        line_state = {LineDriver::uart, port};
        return true;
    }
    // Chosen even when no FOSSIL answers: after a DOS shell the door goes on
    // with the same calls, which the BIOS serial services answer.
    line_state = {LineDriver::fossil, port};
    return fossil_init(port);
}

void line_close() {
    if (on_fossil()) fossil_deinit(line_state.port);
    if (on_uart()) uart_uninstall();
    line_state = {};
}

void line_flush() {
    if (on_fossil()) fossil_flush(line_state.port);
    if (on_uart()) uart_wait_sent();
}

void line_purge() {
    if (on_fossil()) fossil_purge(line_state.port);
    if (on_uart()) uart_reset_tx();
}

// The FOSSIL keeps the rate the BBS or the driver gave the port.
void line_set_rate(std::uint16_t baud) {
    if (!on_uart()) return;
    uart_set_line_format();
    uart_set_rate(baud);
}

void line_send_char(std::uint8_t byte) {
    if (on_fossil()) fossil_send(line_state.port, byte);
    if (on_uart()) uart_send(byte);
}

void line_send(std::string_view text) {
    for (char c : text) line_send_char(static_cast<std::uint8_t>(c));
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

}  // namespace serial
