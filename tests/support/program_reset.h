// One reset for tests of FLIPSTK: every record its run keeps above the PC
// back to its start (the game's records, the door's state and its hooks,
// the ANSI interpreter, the line driver's state). The test PC puts the PC
// itself back (pc::reset_pc) when it is made. Header-only, so that the test
// PC's library stays below the door.
#pragma once

#include "door/input.h"
#include "door/state.h"
#include "game/state.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "serial/uart.h"

namespace testpc {

inline void reset_flipstk() {
    game::reset_game();
    door::reset_state();
    door::set_status_service(nullptr);
    door::set_hot_key_dispatch(nullptr);
    serial::reset_ansi();
    serial::line_state = {};
    serial::reset_uart();
}

}  // namespace testpc
