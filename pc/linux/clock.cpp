// The real clock's readings on Linux: the local time and the monotonic
// clock.
#include "pc/clock.h"

#include <time.h>

#include <algorithm>

namespace pc {

namespace {

// Wall time, split into local fields, gives the time of day and the date; intervals use a
// monotonic count that setting the system clock does not move.
struct tm local_now(long* nanoseconds) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    localtime_r(&now.tv_sec, &local);
    if (nanoseconds != nullptr) *nanoseconds = now.tv_nsec;
    return local;
}

}  // namespace

TimeOfDay RealClock::time_of_day() {
    long ns = 0;
    struct tm local = local_now(&ns);
    // A leap second can read 60 and is held at 59; 987,654,321 ns gives 98 hundredths.
    return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
            static_cast<int>(ns / 10'000'000)};
}

Date RealClock::date() {
    struct tm local = local_now(nullptr);
    // tm_year counts from 1900 and tm_mon from 0.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday};
}

std::int64_t RealClock::milliseconds() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace pc
