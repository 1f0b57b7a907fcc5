// What the benchmarks of a waiting door run as its status service: the
// door's own, for a call that has an hour left from now, so the time limit
// never ends the measurement.
#pragma once

#include "door/state.h"
#include "door/status.h"

namespace bench {

inline void start_the_call() {
    door::record_start_time();
    door::state.time_allowed = 60;
    door::state.user_first = "Sysop";
    door::state.user_last = "Waiting";
    door::state.node = 1;
    door::state.status_enabled = true;
}

inline void draw_status_row() {
    door::status_service();
}

}  // namespace bench
