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
//
// A byte the driver has no room for (a caller who does not read) is sent
// again once there is room; meanwhile the line operations wait with the
// program's room wait, which the program installs so that the wait serves
// what its own waits serve. Without one they wait in the PC's idle step,
// a second at a time, acting on signals.
enum class LineDriver : std::uint8_t { none, fossil, uart };
using RoomWait = void (*)();
struct LineState {
    LineDriver driver = LineDriver::none;
    std::uint16_t port = 0;
    RoomWait room_wait = nullptr;
};
extern LineState line_state;

// Installs the room wait (nullptr: the PC's idle step). It is called while
// the driver has no room, and returns when it may have some again.
void set_room_wait(RoomWait wait);

// Opens the line on a port (1-based for the built-in driver, 0-based for
// the FOSSIL). With the FOSSIL, false when no driver answers; the line
// operations still go to the port then, where the BIOS serial services
// answer them. The built-in driver reports its installation errors itself
// and ends the program.
bool line_open(bool internal_driver, std::uint16_t port);
void line_close();
// Waits until queued output is sent. Neither driver waits for a line that
// takes nothing for a few seconds, and the built-in driver not for one
// whose carrier is gone: what is left then is thrown away.
void line_flush();
// Discards queued output.
void line_purge();
// Built-in driver: 8 data bits, no parity, 1 stop bit at that rate; at
// rate 0 (none known) the port keeps its rate. The FOSSIL keeps the rate
// and format the port has.
void line_set_rate(std::uint16_t baud);
void line_send_char(std::uint8_t byte);
void line_send(std::string_view text);
// True and the byte when one was waiting; false (and 0) otherwise.
bool line_read_char(std::uint8_t& byte);
bool line_char_waiting();
bool line_carrier_lost();
// Whether the driver has room for another byte (true without a line).
bool line_has_room();

}  // namespace serial
