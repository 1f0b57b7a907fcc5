// Door input: keys from the caller's line and the sysop's keyboard, the key
// reader that turns ANSI cursor keys into control keys, and line entry with
// echo, backspace and semicolon stacking.
#pragma once

#include <cstdint>

#include "common/fixed_string.h"

namespace door {

std::uint8_t wait_key();
std::uint8_t read_key();
bool key_waiting();
// While key_waiting, the key read_key gives; 0 at once when nothing waits.
// Bytes read_key throws away (NUL, Ctrl-A, Ctrl-N) are taken, but never
// wait for a key after them.
std::uint8_t waiting_key();
common::Text read_line();

// The line operations' wait while the line has no room for output (a
// caller who does not read; serial::set_room_wait): a pass of a key loop
// that reads no key. The carrier is checked, the status service with the
// time limit runs as in wait_key, and signals are acted on; it returns
// once the line has room.
void wait_for_line_room();

// The status service runs inside wait_key (first poll, then every 1000th)
// and the hot-key dispatch on every local extended key. They are installed
// by the door's start-up once they exist; until then wait_key runs no
// status service and delivers every extended key as its scan code.
using StatusService = void (*)();
using HotKeyDispatch = std::uint8_t (*)(std::uint8_t scan);
void set_status_service(StatusService service);
void set_hot_key_dispatch(HotKeyDispatch dispatch);

}  // namespace door
