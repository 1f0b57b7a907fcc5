// Carrier checks, the hang-up log and the door's exit handler.
#pragma once

#include "common/fixed_string.h"

namespace door {

void check_carrier();
void exit_handler();
common::Text time_text();
common::Text date_text();

}  // namespace door
