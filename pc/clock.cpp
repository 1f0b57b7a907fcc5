// The clock: the machine's local time and monotonic clock or a test clock,
// delays, and the 32-bit linear congruential random sequence.
#include "pc/clock.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "pc/console.h"
#include "pc/wait.h"

namespace pc {

namespace {

constexpr std::int64_t ms_per_day = 24LL * 60 * 60 * 1000;

struct ClockState {
    RealClock real;
    Clock* current = &real;
    std::uint32_t seed = 0;
};

constinit ClockState clocks;

// 1 January 1970 was a Thursday.
int weekday_of_days(std::int64_t days_since_1970) {
    return static_cast<int>(((days_since_1970 + 4) % 7 + 7) % 7);
}

constexpr std::int64_t days_1980 = days_from_civil(1980, 1, 1);
static_assert(days_1980 == 3652);

}  // namespace

Date civil_from_days(std::int64_t count) {
    std::int64_t days = count + 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    std::int64_t day_of_era = days - era * 146097;
    std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t mp = (5 * day_of_year + 2) / 153;
    Date date;
    date.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<int>(year_of_era + era * 400 + (date.month <= 2 ? 1 : 0));
    date.weekday = weekday_of_days(count);
    return date;
}

int weekday_of(int year, int month, int day) {
    return weekday_of_days(days_from_civil(year, month, day));
}

// ---------------------------------------------------------------------------
// The real clock

// The readings of the real clock are the system's (linux/clock.cpp,
// windows/clock.cpp); its waits are the PC's own.

void RealClock::wait(int ms) {
    wait_for_event(ms);
}

namespace {

// The monotonic clock in microseconds, for the pacing of slices.
std::int64_t steady_microseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Blocks in the idle step for up to most_slices ms; the whole ms that
// passed (at least 1, at most most_slices), with when it ended.
int stand_in_idle(int most_slices, const WaitFor& what, std::int64_t& ended_us) {
    std::int64_t start = steady_microseconds();
    idle(most_slices, what);
    ended_us = steady_microseconds();
    std::int64_t stood = std::max<std::int64_t>(1, (ended_us - start) / 1000);
    if (most_slices > 0) stood = std::min<std::int64_t>(stood, most_slices);
    return static_cast<int>(std::min<std::int64_t>(stood, INT_MAX));
}

}  // namespace

void RealClock::time_slice() {
    std::int64_t now = steady_microseconds();
    // After work, an event or a long stretch without slices the debt starts
    // afresh instead of being paid back with a burst of slices.
    if (slice_due_us_ < now - slice_batch_us) slice_due_us_ = now;
    slice_due_us_ += 1000;
    std::int64_t owed = slice_due_us_ - now;
    if (owed < slice_batch_us) return;
    wait_for_event(static_cast<int>(owed / 1000), true);
    if (steady_microseconds() < slice_due_us_ - 1000) slice_due_us_ = steady_microseconds();
}

int RealClock::idle_slices(int most_slices) {
    if (most_slices == 1) {
        time_slice();
        return 1;
    }
    // The paced slices start afresh after a wait of its own.
    return stand_in_idle(most_slices, WaitFor{.lines = true}, slice_due_us_);
}

int RealClock::output_slices(int most_slices) {
    return stand_in_idle(most_slices, WaitFor{.terminal = false, .output = true}, slice_due_us_);
}

// ---------------------------------------------------------------------------
// The test clock

TestClock::TestClock() {
    set({1991, 3, 5, 2}, {12, 0, 0, 0});
}

// The weekday given with the date is not used: it follows from the date.
void TestClock::set(const Date& date, const TimeOfDay& time) {
    day_number_ = days_from_civil(date.year, date.month, date.day) - days_1980;
    ms_of_day_ = ((time.hour * 60LL + time.minute) * 60 + time.second) * 1000 + time.hundredth * 10;
    ms_of_day_ = std::clamp<std::int64_t>(ms_of_day_, 0, ms_per_day - 1);
}

// Time only moves forward: the count of milliseconds is a steady clock.
void TestClock::advance(std::int64_t ms) {
    if (ms <= 0) return;
    elapsed_ms_ += ms;
    step_time_of_day(ms);
}

void TestClock::step_time_of_day(std::int64_t ms) {
    const std::int64_t moved = ms_of_day_ + ms;
    const std::int64_t days = moved >= 0 ? moved / ms_per_day : (moved + 1) / ms_per_day - 1;
    day_number_ += days;
    ms_of_day_ = moved - days * ms_per_day;
}

TimeOfDay TestClock::time_of_day() {
    std::int64_t ms = ms_of_day_;
    return {static_cast<int>(ms / 3'600'000), static_cast<int>(ms / 60'000 % 60),
            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000 / 10)};
}

Date TestClock::date() {
    return civil_from_days(day_number_ + days_1980);
}

void TestClock::wait(int ms) {
    settle_devices();
    before_wait();
    advance(ms < 0 ? 1 : ms);
}

// ---------------------------------------------------------------------------
// The clock in use and delays

Clock& clock() {
    return *clocks.current;
}

void use_clock(Clock* clock) {
    clocks.current = clock != nullptr ? clock : &clocks.real;
}

// The clock is asked afresh on each pass, so a delay measures the clock in
// use even if a test swaps it meanwhile.
void delay(int ms) {
    console.refresh();
    std::int64_t end = clock().milliseconds() + ms;
    for (;;) {
        std::int64_t left = end - clock().milliseconds();
        if (left <= 0) break;
        clock().wait(static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
        console.poll_input();
        service_signals();
    }
}

// ---------------------------------------------------------------------------
// Random numbers

namespace {

std::uint32_t next_seed() {
    clocks.seed = clocks.seed * 134775813u + 1u;
    return clocks.seed;
}

}  // namespace

// The seed is the DOS time registers: hour and minute in the high word,
// second and hundredth in the low one.
void randomize() {
    TimeOfDay t = clock().time_of_day();
    set_random_seed(
        static_cast<std::uint32_t>(t.hour) << 24 | static_cast<std::uint32_t>(t.minute) << 16 |
        static_cast<std::uint32_t>(t.second) << 8 | static_cast<std::uint32_t>(t.hundredth));
}

void set_random_seed(std::uint32_t seed) {
    clocks.seed = seed;
}

std::uint32_t random_seed() {
    return clocks.seed;
}

double random_real() {
    return static_cast<double>(next_seed()) / 4294967296.0;
}

int random_below(int n) {
    if (n <= 0) return 0;
    return static_cast<int>(
        (static_cast<std::uint64_t>(next_seed()) * static_cast<std::uint64_t>(n)) >> 32);
}

}  // namespace pc
