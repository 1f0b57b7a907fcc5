// The status line on the sysop's screen (the caller's name, the door's
// title and node, the digit filter, the time left) and the caller's time
// limit, served from inside the key wait.
#pragma once

#include <cstdint>

namespace door {

struct ElapsedTime {
    std::uint16_t hours = 0, minutes = 0, seconds = 0;
    friend bool operator==(const ElapsedTime&, const ElapsedTime&) = default;
};

// The time from a start to now, both as hours, minutes and seconds of the
// day; a now whose hour is below the start's lies after midnight.
ElapsedTime elapsed_time(int now_hour, int now_minute, int now_second, int start_hour,
                         int start_minute, int start_second);
// Whole minutes the caller has left: the time allowed, with what the sysop
// added, less the minutes since the door started.
std::int16_t minutes_left();
// Draws the status row (whole at its first run, then the filter and the
// time) and ends the call when fewer than the threshold's minutes are left.
void status_service();

}  // namespace door
