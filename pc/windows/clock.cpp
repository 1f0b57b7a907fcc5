// The real clock's readings on Windows: the local time from the system
// time and the time zone, and the performance counter as the clock that
// only runs forward.
#include "pc/clock.h"

#include <windows.h>

namespace pc {

namespace {

SYSTEMTIME local_now() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return now;
}

}  // namespace

TimeOfDay RealClock::time_of_day() {
    const SYSTEMTIME now = local_now();
    return {now.wHour, now.wMinute, now.wSecond, now.wMilliseconds / 10};
}

Date RealClock::date() {
    const SYSTEMTIME now = local_now();
    return {now.wYear, now.wMonth, now.wDay, now.wDayOfWeek};
}

// The counter and its rate are read together, so that no state is kept;
// the rate is fixed at boot and reading it costs no system call.
std::int64_t RealClock::milliseconds() {
    LARGE_INTEGER count{}, rate{};
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&rate);
    const std::int64_t per_second = rate.QuadPart > 0 ? rate.QuadPart : 1;
    return count.QuadPart / per_second * 1000 + count.QuadPart % per_second * 1000 / per_second;
}

}  // namespace pc
