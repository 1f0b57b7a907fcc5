// The line operations over the driver chosen at line_open.
#include "serial/line.h"

#include <string>

#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/fossil.h"

namespace serial {

LineState line_state;

namespace {

// Installs the built-in UART driver on a port 1-4 and gives back its error
// code: 0 installed, 1 no such port, 2 no UART answers at the port's
// address. This PC has no UART at the port addresses yet, so every port
// that exists reports 2.
int uart_install(std::uint16_t port) {
    return port >= 1 && port <= 4 ? 2 : 1;
}

bool on_fossil() {
    return line_state.driver == LineDriver::fossil;
}

std::uint16_t status() {
    return fossil_status(line_state.port);
}

}  // namespace

bool line_open(bool internal_driver, std::uint16_t port) {
    if (internal_driver) {
        int error = uart_install(port);
        if (error != 0) {
            pc::screen.write_line("com_install error: code = " + std::to_string(error));
            pc::halt(0);
        }
        return true;
    }
    // Chosen even when no FOSSIL answers: after a DOS shell the door goes on
    // with the same calls, which the BIOS serial services answer.
    line_state = {LineDriver::fossil, port};
    return fossil_init(port);
}

void line_close() {
    if (on_fossil()) fossil_deinit(line_state.port);
    line_state = {};
}

void line_flush() {
    if (on_fossil()) fossil_flush(line_state.port);
}

void line_purge() {
    if (on_fossil()) fossil_purge(line_state.port);
}

// The FOSSIL keeps the rate the BBS or the driver gave the port.
void line_set_rate(std::uint16_t) {}

void line_send_char(std::uint8_t byte) {
    if (on_fossil()) fossil_send(line_state.port, byte);
}

void line_send(std::string_view text) {
    for (char c : text) line_send_char(static_cast<std::uint8_t>(c));
}

bool line_read_char(std::uint8_t& byte) {
    byte = 0;
    if (!on_fossil() || (status() & fossil_data_ready) == 0) return false;
    byte = fossil_receive(line_state.port);
    return true;
}

bool line_char_waiting() {
    return on_fossil() && (status() & fossil_data_ready) != 0;
}

bool line_carrier_lost() {
    return on_fossil() && (status() & fossil_carrier_detect) == 0;
}

}  // namespace serial
