// What the benchmarks of a waiting door run as its status service: the same
// kind of work as the door's, a status row rewritten with the time.
#pragma once

#include <cstdio>

#include "pc/clock.h"
#include "pc/screen.h"

namespace bench {

inline void draw_status_row() {
    const pc::TimeOfDay now = pc::clock().time_of_day();
    char text[81];
    std::snprintf(text, sizeof text, "%-40s%02d:%02d:%02d", "Sysop Waiting - Node 1", now.hour,
                  now.minute, now.second);
    pc::screen.write_at(25, 1, text, 0x1F);
}

}  // namespace bench
