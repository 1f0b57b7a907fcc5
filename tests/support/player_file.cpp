/*
 * Builds player records byte by byte, with helpers for the money and day fields, independent of
 * the host's byte order.
 */
#include "tests/support/player_file.h"

#include <chrono>
#include <cmath>

namespace testpc {

namespace {

std::string little_endian(std::uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

}  // namespace

std::string player_record(std::string_view name, std::int16_t plays, std::string_view money6,
                          std::int32_t day) {
    // With a name of at most 32 bytes and six money bytes the record is 33 + 2 + 6 + 4 = 45 bytes.
    std::string r(1, static_cast<char>(name.size()));
    r += name;
    r.resize(33, '\0');
    r += little_endian(static_cast<std::uint16_t>(plays), 2);
    r += money6;
    r += little_endian(static_cast<std::uint32_t>(day), 4);
    return r;
}

std::string real6(double value) {
    if (value == 0) return std::string(6, '\0');
    // |value| = m * 2^e with m in [0.5, 1): 1.f times 2^(e - 1).
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e);
    // For 10, m is 0.625 and e is 4, so the fraction is 0.25 * 2^39 and the bytes are 84 00 00 00
    // 00 20.
    auto fraction = static_cast<std::uint64_t>(std::llround((2 * m - 1) * 549755813888.0));
    // Rounding can reach 2^39, which would land in the sign bit; it carries into the exponent
    // instead.
    if (fraction == (std::uint64_t{1} << 39)) {
        fraction = 0;
        ++e;
    }
    if (value < 0) fraction |= std::uint64_t{1} << 39;
    return std::string(1, static_cast<char>(e - 1 + 129)) + little_endian(fraction, 5);
}

std::int32_t day_number(int year, int month, int day) {
    using namespace std::chrono;
    // 1 January 1601 gives 366, since 1600 is a leap year.
    const sys_days then{std::chrono::year{year} / month / day};
    const sys_days first{std::chrono::year{1600} / 1 / 1};
    return static_cast<std::int32_t>((then - first).count());
}

}  // namespace testpc
