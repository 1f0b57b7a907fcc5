// The BIOS clock and the DOS date, a clock that only runs forward, delays,
// and the random numbers seeded from the time. A test clock can stand in
// for the real one: it moves only by the delays and waits asked of it, so
// a 2-second pause costs no time.
#pragma once

#include <cstdint>

namespace pc {

struct TimeOfDay {
    int hour = 0, minute = 0, second = 0, hundredth = 0;
};

struct Date {
    int year = 1980, month = 1, day = 1;
    int weekday = 2;  // 0 Sunday .. 6 Saturday
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual TimeOfDay time_of_day() = 0;
    virtual Date date() = 0;
    // A count of milliseconds that only runs forward, whatever the time of
    // day does (set back by hand or a time service, daylight saving time,
    // midnight): waits and the caller's time are measured on it.
    virtual std::int64_t milliseconds() = 0;
    // Waits up to ms milliseconds (a negative ms: until something happens),
    // returning early when a key, a line byte or a signal arrives.
    virtual void wait(int ms) = 0;
    // One pass of a key loop that found nothing: about 1 ms, ended early by
    // an event like wait().
    virtual void time_slice() { wait(1); }
    // A key loop's wait that stands for up to most_slices passes (negative:
    // any number): returns how many it stood for. A clock that cannot block
    // for several passes at once gives one slice, so tests see every pass.
    virtual int idle_slices(int most_slices) {
        (void)most_slices;
        time_slice();
        return 1;
    }
    // The same for a key loop that waits for the lines to take its output
    // rather than for a key: ended early by a line that took some, a
    // device's wake or a signal, not by input.
    virtual int output_slices(int most_slices) {
        (void)most_slices;
        time_slice();
        return 1;
    }
};

// The machine's clock: local time, the system's monotonic clock, and waits
// that sleep in poll().
class RealClock : public Clock {
  public:
    TimeOfDay time_of_day() override;
    Date date() override;
    std::int64_t milliseconds() override;
    void wait(int ms) override;
    // Slices are paced rather than slept one by one: each is owed 1 ms, and
    // the clock sleeps once the debt reaches slice_batch_us, so a thousand
    // slices still take about a second while the process wakes a tenth
    // as often. An event ends the sleep at once, as with wait().
    void time_slice() override;
    static constexpr std::int64_t slice_batch_us = 10000;
    // Blocks until a key, a line byte, a signal, a wake or most_slices ms,
    // and counts the whole milliseconds that passed (at least 1).
    int idle_slices(int most_slices) override;
    int output_slices(int most_slices) override;

  private:
    std::int64_t slice_due_us_ = 0;
};

// A clock that tests set. Time moves only through wait() (by exactly the
// time asked; a wait without limit counts as 1 ms) and advance(); the date
// rolls over at midnight. A wait costs no real time, but hands the lines'
// output on as every wait does, and lets the device threads catch up first
// (pc/wait.h, settle_devices). set() and step_time_of_day() move the time
// of day alone, as a machine's clock is set: the forward count stays.
class TestClock : public Clock {
  public:
    TestClock();
    void set(const Date& date, const TimeOfDay& time);
    // Both the time of day and the forward count move on by ms.
    void advance(std::int64_t ms);
    // The time of day (and the date with it) jumps by ms, back when ms is
    // negative: a clock set back, or daylight saving time starting (+1 h)
    // or ending (-1 h).
    void step_time_of_day(std::int64_t ms);
    TimeOfDay time_of_day() override;
    Date date() override;
    std::int64_t milliseconds() override { return elapsed_ms_; }
    void wait(int ms) override;

  private:
    std::int64_t day_number_ = 0;  // days since 1 January 1980
    std::int64_t ms_of_day_ = 0;
    std::int64_t elapsed_ms_ = 0;
};

// The clock in use (the real one unless a test installed its own).
Clock& clock();
// Installs a clock; nullptr puts the real clock back.
void use_clock(Clock* clock);

// Waits exactly ms milliseconds. Keys typed meanwhile go into the keyboard
// buffer and the console shows the screen as it stands.
void delay(int ms);

// The uniform generator: a 32-bit linear congruential sequence.
void randomize();  // seed from the time of day
void set_random_seed(std::uint32_t seed);
std::uint32_t random_seed();
double random_real();     // uniform in [0, 1)
int random_below(int n);  // 0 .. n-1 (0 when n <= 0)

// The Gregorian calendar, reckoned here once for every user of dates.
// Days from 1 January 1970 of a date (negative before it), on 400-year
// eras so that any year works.
constexpr std::int64_t days_from_civil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era =
        year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}
// The date of a count of days from 1 January 1970, its weekday included.
Date civil_from_days(std::int64_t days);

// Weekday of a date, 0 Sunday .. 6 Saturday.
int weekday_of(int year, int month, int day);

}  // namespace pc
