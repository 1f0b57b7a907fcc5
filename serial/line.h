// The line operations: the only way the door reaches the caller's line.
// Behind them is either the door's own UART driver or a FOSSIL driver,
// chosen when the line is opened. They are never called in local mode.
#pragma once

#include <cstdint>
#include <string_view>

namespace serial {

// The serial subsystem's state: which driver the line operations go to, on
// which port. No driver while no line is open (before line_open and after
// line_close): then every operation does nothing and reports nothing.
enum class LineDriver : std::uint8_t { none, fossil, uart };
struct LineState {
    LineDriver driver = LineDriver::none;
    std::uint16_t port = 0;
};
extern LineState line_state;

// Opens the line on a port (1-based for the built-in driver, 0-based for
// the FOSSIL). With the FOSSIL, false when no driver answers; the line
// operations still go to the port then, where the BIOS serial services
// answer them. The built-in driver reports its installation errors itself
// and ends the program.
bool line_open(bool internal_driver, std::uint16_t port);
void line_close();
// Waits until queued output is sent. The built-in driver stops waiting
// when the carrier is gone and throws away what is left.
void line_flush();
// Discards queued output.
void line_purge();
// Built-in driver: 8 data bits, no parity, 1 stop bit at that rate. The
// FOSSIL keeps the rate and format the port has.
void line_set_rate(std::uint16_t baud);
void line_send_char(std::uint8_t byte);
void line_send(std::string_view text);
// True and the byte when one was waiting; false (and 0) otherwise.
bool line_read_char(std::uint8_t& byte);
bool line_char_waiting();
bool line_carrier_lost();

}  // namespace serial
