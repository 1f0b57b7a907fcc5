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

// Takes the start of the call from the clock: its time of day, and the
// forward clock's count that the caller's time is counted from.
void record_start_time();
// The time since the door started, on the clock that only runs forward:
// what the time of day does meanwhile (set back, daylight saving time,
// midnight) changes nothing of it.
ElapsedTime elapsed_time();
// Whole minutes the caller has left: the time allowed, with what the sysop
// added, less the minutes since the door started.
std::int16_t minutes_left();
// Draws the status row (whole at its first run, then the filter and the
// time) and ends the call when fewer than the threshold's minutes are left.
void status_service();

}  // namespace door
