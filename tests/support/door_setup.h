// The door as its start-up leaves it, for tests of what runs after the
// start-up: a local caller with ANSI, and a caller put on COM1 later.
// Header-only, so that the test PC's library stays below the door.
#pragma once

#include <gtest/gtest.h>

#include "door/state.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"
#include "tests/support/program_reset.h"
#include "tests/support/test_pc.h"

namespace testpc {

// Every record of FLIPSTK above the PC back to its start, then as the
// start-up sets them for a local caller with ANSI: colours on, the
// text window above the status row. Stacked keys are allowed with
// `stacking`, as the start-up allows them for a call.
inline void start_local_ansi_caller(bool stacking) {
    reset_flipstk();
    door::state.local_mode = true;
    door::state.caller_ansi = true;
    door::state.colour_codes = true;
    door::state.stacking_allowed = stacking;
    pc::screen.set_window(1, 1, 80, 24);
}

// The caller moves to COM1: a socketpair line opened for the door (the
// FOSSIL driver); `far` becomes the caller's end, which reads what the
// door sends.
inline void connect_caller(TestPc& pc, int& far) {
    far = pc.attach_line(0);
    door::state.local_mode = false;
    door::state.line_port = 0;
    ASSERT_TRUE(serial::line_open(false, 0));
}

}  // namespace testpc
