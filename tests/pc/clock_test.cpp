// The clock: the test clock moved only by delays and waits, the calendar,
// and the random sequence.
#include "pc/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <set>

#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Checks time, calendar arithmetic and random numbers against known values. A TestClock is driven
// directly or through pc::delay and pc::randomize, which work on the clock currently in use; a
// TestPc brings such a clock with it. The random generator has one seed shared by the whole
// program, so the tests set it before they draw. The two helpers here read a clock's time and date
// in parts, so a failure names the part that is wrong.
void expect_time(pc::Clock& clock, int hour, int minute, int second, int hundredth) {
    pc::TimeOfDay t = clock.time_of_day();
    EXPECT_EQ(t.hour, hour);
    EXPECT_EQ(t.minute, minute);
    EXPECT_EQ(t.second, second);
    EXPECT_EQ(t.hundredth, hundredth);
}

// Weekdays count from Sunday as 0, so Tuesday 5 March 1991 has 2.
void expect_date(pc::Clock& clock, int year, int month, int day, int weekday) {
    pc::Date d = clock.date();
    EXPECT_EQ(d.year, year);
    EXPECT_EQ(d.month, month);
    EXPECT_EQ(d.day, day);
    EXPECT_EQ(d.weekday, weekday);
}

TEST(TestClock, StartsOnAFixedTuesdayNoon) {
    pc::TestClock clock;
    expect_date(clock, 1991, 3, 5, 2);
    expect_time(clock, 12, 0, 0, 0);
    EXPECT_EQ(clock.milliseconds(), 0);
}

TEST(TestClock, DelaysMoveItExactlyAndCostNoRealTime) {
    TestPc pc;
    auto real_start = std::chrono::steady_clock::now();

    pc::delay(2000);
    EXPECT_EQ(pc.clock.milliseconds(), 2000);
    expect_time(pc.clock, 12, 0, 2, 0);

    // This adds 600005 ms to the 2000 before. The odd 5 ms are less than a hundredth, so they show
    // in the millisecond count but not in the time of day.
    pc::delay(10 * 60 * 1000 + 5);
    EXPECT_EQ(pc.clock.milliseconds(), 602005);
    expect_time(pc.clock, 12, 10, 2, 0);

    // Zero and negative delays leave the clock alone; it does not run backwards.
    pc::delay(0);
    pc::delay(-50);
    EXPECT_EQ(pc.clock.milliseconds(), 602005);

    // Over ten minutes of test time have to pass in under five real seconds, measured on a clock
    // that setting the system time does not move.
    auto real = std::chrono::steady_clock::now() - real_start;
    EXPECT_LT(real, std::chrono::seconds(5)) << "the delays waited in real time";
}

TEST(TestClock, WaitsMoveItByWhatTheyAsk) {
    pc::TestClock clock;
    // The sum is 250 + 1 + 0 + 9 = 260 ms, or 26 hundredths.
    clock.wait(250);
    clock.wait(-1);  // until something happens: one millisecond
    clock.wait(0);
    clock.advance(9);
    EXPECT_EQ(clock.milliseconds(), 260);
    expect_time(clock, 12, 0, 0, 26);
}

TEST(TestClock, TimeAndDateRollOverAtMidnight) {
    pc::TestClock clock;
    struct Case {
        pc::Date from;
        std::int64_t ms;
        pc::Date to;
    } cases[] = {
        {{1991, 3, 5}, 1000, {1991, 3, 6, 3}},
        {{1991, 12, 31}, 1000, {1992, 1, 1, 3}},
        {{1992, 2, 28}, 1000, {1992, 2, 29, 6}},
        {{1991, 2, 28}, 1000, {1991, 3, 1, 5}},
        {{2000, 2, 28}, 1000, {2000, 2, 29, 2}},
        {{1991, 3, 5}, 2 * 86400000LL + 1000, {1991, 3, 8, 5}},
    };
    for (const Case& c : cases) {
        // The starting dates give no weekday, so the one checked after midnight has to be worked
        // out from the date.
        clock.set(c.from, {23, 59, 59, 50});
        SCOPED_TRACE(c.from.year * 10000 + c.from.month * 100 + c.from.day);
        // For a step of 1000 ms this moves 499 ms, from 23:59:59.500 to 23:59:59.999, the last
        // millisecond of the day. The remaining 501 ms then end at 00:00:00.500 on the next day.
        // The longest case crosses two other midnights first.
        clock.advance(c.ms - 501);
        expect_time(clock, 23, 59, 59, 99);
        clock.advance(501);
        expect_date(clock, c.to.year, c.to.month, c.to.day, c.to.weekday);
        expect_time(clock, 0, 0, 0, 50);
    }
}

// The time of day steps as a machine's clock is set, across midnight and
// the year's end either way; the forward count stays where it was.
TEST(TestClock, TheTimeOfDayStepsAloneAndTheForwardCountStays) {
    // A step of -1 ms at midnight gives 23:59:59.999 on the day before, which shows as 99
    // hundredths: a negative step has to borrow from the date and not leave a negative time.
    struct Case {
        pc::Date from;
        pc::TimeOfDay at;
        std::int64_t step;
        pc::Date to;
        pc::TimeOfDay then;
    } cases[] = {
        {{1991, 3, 5}, {15, 0, 5, 0}, -40000, {1991, 3, 5, 2}, {14, 59, 25, 0}},
        {{1991, 3, 31}, {1, 59, 40, 0}, 3600000, {1991, 3, 31, 0}, {2, 59, 40, 0}},
        {{1992, 1, 1}, {0, 0, 10, 0}, -40000, {1991, 12, 31, 2}, {23, 59, 30, 0}},
        {{1991, 12, 31}, {23, 30, 0, 0}, 3600000, {1992, 1, 1, 3}, {0, 30, 0, 0}},
        {{1991, 3, 5}, {0, 0, 0, 0}, -1, {1991, 3, 4, 1}, {23, 59, 59, 99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        pc::TestClock clock;
        // Makes the forward count differ from zero before set and step_time_of_day, so the check
        // for 250 would notice if either of them reset or moved it.
        clock.advance(250);
        clock.set(c.from, c.at);
        clock.step_time_of_day(c.step);
        EXPECT_EQ(clock.milliseconds(), 250);
        expect_date(clock, c.to.year, c.to.month, c.to.day, c.to.weekday);
        expect_time(clock, c.then.hour, c.then.minute, c.then.second, c.then.hundredth);
    }
}

TEST(Calendar, WeekdaysOfKnownDates) {
    // 1600 and 2000 are leap years, being divisible by 400, while 2100 is not; 1 March 2100 comes
    // out wrong if that rule is missed.
    struct Case {
        int year, month, day, weekday;
    } cases[] = {
        {1991, 3, 5, 2}, {1980, 1, 1, 2},  {1600, 1, 1, 6}, {2000, 1, 1, 6},
        {1991, 2, 1, 5}, {2024, 2, 29, 4}, {1992, 1, 1, 3}, {2100, 3, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::weekday_of(c.year, c.month, c.day), c.weekday)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

// Days counted from 1 January 1970 and back, leap days and centuries on
// the way.
TEST(Calendar, DaysFrom1970AndBack) {
    // Day 0 was a Thursday, so the weekday is (days + 4) modulo 7. Day -1 gives 3. Day -135140
    // gives -135136, whose remainder in C++ is -1 and has to be brought up to 6. 29 February 1600
    // lies 59 days after 1 January, at -135081.
    struct Case {
        int year, month, day;
        std::int64_t days;
        int weekday;
    } cases[] = {
        {1970, 1, 1, 0, 4},        {1969, 12, 31, -1, 3},   {1600, 1, 1, -135140, 6},
        {1600, 2, 29, -135081, 2}, {2000, 2, 29, 11016, 2}, {1991, 2, 1, 7701, 5},
        {2100, 3, 1, 47541, 1},    {1, 1, 1, -719162, 1},   {9999, 12, 31, 2932896, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year * 10000 + c.month * 100 + c.day);
        EXPECT_EQ(pc::days_from_civil(c.year, c.month, c.day), c.days);
        pc::Date date = pc::civil_from_days(c.days);
        EXPECT_EQ(date.year, c.year);
        EXPECT_EQ(date.month, c.month);
        EXPECT_EQ(date.day, c.day);
        EXPECT_EQ(date.weekday, c.weekday);
    }
}

TEST(RealClock, ReadsTheLocalCalendar) {
    pc::RealClock clock;
    const std::time_t now = std::time(nullptr);
    // localtime returns a pointer to storage that later calls may overwrite, so the result is
    // copied before the clock is read.
    const std::tm local = *std::localtime(&now);
    pc::Date d = clock.date();
    EXPECT_EQ(d.year, local.tm_year + 1900);
    EXPECT_EQ(d.month, local.tm_mon + 1);
    // The weekday is checked against the clock's own date, so it agrees even if midnight passes
    // after the reading of now.
    EXPECT_EQ(d.weekday, pc::weekday_of(d.year, d.month, d.day));
    pc::TimeOfDay t = clock.time_of_day();
    EXPECT_GE(t.hundredth, 0);
    EXPECT_LE(t.hundredth, 99);
    EXPECT_LE(t.hour, 23);
    std::int64_t start = clock.milliseconds();
    EXPECT_GE(clock.milliseconds(), start);
}

TEST(UseClock, NullPutsTheRealClockBack) {
    pc::TestClock test_clock;
    pc::use_clock(&test_clock);
    EXPECT_EQ(&pc::clock(), &test_clock);
    // use_clock keeps the address it was given, so the real clock has to be back before test_clock
    // goes out of scope.
    pc::use_clock(nullptr);
    EXPECT_NE(&pc::clock(), &test_clock);
    EXPECT_NE(dynamic_cast<pc::RealClock*>(&pc::clock()), nullptr);
}

// ---------------------------------------------------------------------------
// Random numbers

TEST(Random, TheSequenceOfTheLinearCongruentialGenerator) {
    // Each draw first moves the seed on, to seed * 134775813 + 1 modulo 2^32, and then returns it
    // divided by 2^32. From 0 the seed becomes 1, then 134775814, and then 3698175007 after
    // wrapping around.
    pc::set_random_seed(0);
    EXPECT_EQ(pc::random_real(), 1.0 / 4294967296.0);
    EXPECT_EQ(pc::random_seed(), 1u);
    EXPECT_EQ(pc::random_real(), 134775814.0 / 4294967296.0);
    EXPECT_EQ(pc::random_real(), 3698175007.0 / 4294967296.0);
    EXPECT_EQ(pc::random_seed(), 3698175007u);

    // The seed whose successor is the largest: still below 1.
    pc::set_random_seed(1298181734u);
    // The next seed is 4294967295, the largest there is. A double holds the quotient exactly,
    // whereas a float would round it up to 1.0 and break the range.
    double highest = pc::random_real();
    EXPECT_LT(highest, 1.0);
    EXPECT_EQ(highest, 4294967295.0 / 4294967296.0);
}

TEST(Random, ReproducibleForASeedAndInRange) {
    std::vector<double> first, second;
    pc::set_random_seed(19910305u);
    for (int i = 0; i < 1000; ++i) first.push_back(pc::random_real());
    pc::set_random_seed(19910305u);
    for (int i = 0; i < 1000; ++i) second.push_back(pc::random_real());
    EXPECT_EQ(first, second);
    for (double r : first) {
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
    }
    // A thousand draws with more than 990 distinct values rule out a generator stuck in a short
    // cycle.
    EXPECT_GT(std::set<double>(first.begin(), first.end()).size(), 990u);

    std::set<int> cards;
    // 2000 draws give each of the 13 values about 154 chances, so a value that never appears
    // points to a wrong range. A limit of zero or less gives 0.
    for (int i = 0; i < 2000; ++i) cards.insert(pc::random_below(13));
    EXPECT_EQ(cards.size(), 13u);
    EXPECT_EQ(*cards.begin(), 0);
    EXPECT_EQ(*cards.rbegin(), 12);
    EXPECT_EQ(pc::random_below(0), 0);
    EXPECT_EQ(pc::random_below(-4), 0);
}

TEST(Random, RandomizeSeedsFromTheTimeOfDayWithHundredths) {
    TestPc pc;
    pc.clock.set({1991, 3, 5}, {12, 34, 56, 78});
    pc::randomize();
    // The seed is read straight after randomize, since a draw in between would change it.
    std::uint32_t at_78 = pc::random_seed();
    pc.clock.set({1991, 3, 5}, {12, 34, 56, 79});
    pc::randomize();
    std::uint32_t at_79 = pc::random_seed();
    // Same time of day on another date: the seed comes out equal, so the date plays no part in it,
    // while one hundredth of a second more does change it.
    pc.clock.set({1992, 7, 1}, {12, 34, 56, 78});
    pc::randomize();
    std::uint32_t at_78_another_day = pc::random_seed();

    EXPECT_NE(at_78, at_79);
    EXPECT_EQ(at_78, at_78_another_day);
}

}  // namespace
