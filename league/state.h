// LEAGUE.DAT, what the league program keeps between its runs in the node
// folder: the last sequence it sent, the month of the LEAGUE.ANS in place,
// for each sender what it took and refused, and at the hub every member's
// kept standings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "league/packet.h"

namespace league {

inline constexpr const char* state_file_name = "LEAGUE.DAT";

struct Taken {
    Address from;
    std::uint64_t sequence = 0;  // the newest taken
    std::int32_t day = 0;        // when it came
    std::int32_t refused = 0;    // packets refused that named it as sender
};

struct LeagueState {
    std::uint64_t sent = 0;
    std::int32_t month = 0;
    std::vector<Taken> taken;
    Packet kept;  // boards and their players, at the hub
    Taken& of(const Address& from);
};

std::string write_state(const LeagueState& state);
// A state file that cannot be read counts as a new one: false then.
bool read_state(std::string_view bytes, LeagueState& state);

}  // namespace league
