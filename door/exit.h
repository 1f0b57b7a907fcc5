// Carrier checks, the hang-up log, the door's stops and its exit handler.
#pragma once

#include <string_view>

#include "common/fixed_string.h"

namespace door {

// How a stop leaves what the local screen showed before its message.
enum class StopScreen { cleared, kept };

// An expected end of the door (a missing file, no line driver): the message
// on a line of its own on the local screen, cleared first unless it is to be
// kept, then the end of the program with exit code 0.
[[noreturn]] void stop(std::string_view message, StopScreen screen = StopScreen::cleared);

void check_carrier();
void exit_handler();
common::Text time_text();
common::Text date_text();

}  // namespace door
