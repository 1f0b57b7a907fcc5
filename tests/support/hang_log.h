// The hang-up log's line for a caller who hung up at a moment, as the door
// writes it with its clock in universal time (TZ=UTC0).
#pragma once

#include <ctime>
#include <string>

namespace testpc {

// "name Hung Up On Weekday Month d, yyyy at " of the moment's day.
inline std::string hung_up_on(const std::string& name, std::time_t when) {
    static constexpr const char* weekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
    static constexpr const char* months[] = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
    std::tm utc{};
    gmtime_r(&when, &utc);
    return name + " Hung Up On " + weekdays[utc.tm_wday] + " " + months[utc.tm_mon] + " " +
           std::to_string(utc.tm_mday) + ", " + std::to_string(utc.tm_year + 1900) + " at ";
}

// The whole line, CR LF included: the hour without a leading zero in the
// morning, one blank before a single-digit afternoon hour, the minute and
// second in two digits.
inline std::string hang_up_line(const std::string& name, std::time_t when) {
    std::tm utc{};
    gmtime_r(&when, &utc);
    const int h = utc.tm_hour;
    std::string hour = h <= 11 ? std::to_string(h) : h == 12 ? "12" : std::to_string(h - 12);
    if (h >= 13 && h <= 21) hour = " " + hour;
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    return hung_up_on(name, when) + hour + ":" + two(utc.tm_min) + ":" + two(utc.tm_sec) +
           (h <= 11 ? " a.m." : " p.m.") + "\r\n";
}

}  // namespace testpc
