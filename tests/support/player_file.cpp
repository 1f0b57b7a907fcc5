#include "tests/support/player_file.h"

namespace testpc {

namespace {

std::string little_endian(std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

}  // namespace

std::string player_record(std::string_view name, std::int16_t plays, std::string_view money6,
                          std::int32_t day) {
    std::string r(1, static_cast<char>(name.size()));
    r += name;
    r.resize(33, '\0');
    r += little_endian(static_cast<std::uint16_t>(plays), 2);
    r += money6;
    r += little_endian(static_cast<std::uint32_t>(day), 4);
    return r;
}

}  // namespace testpc
