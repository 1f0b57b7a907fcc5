// LEAGUE.CFG, the league's configuration in the node folder: a keyword a
// line, as the door's own configuration is written.
//
//   LEAGUE   the league's name
//   ADDRESS  this BBS's network address
//   BBSNAME  this BBS's name
//   HUB      the hub's address and the key of the link (at a member)
//   MEMBER   a member's address, the key of its link and its name (at the
//            hub, one line a member, the hub's own included)
//   INBOUND  the mailer's secure inbound
//   OUTBOUND the mailer's outbound for this BBS's zone
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"

namespace league {

inline constexpr const char* config_file_name = "LEAGUE.CFG";

struct Member {
    Address address;
    std::string key;
    std::string name;
};

struct LeagueConfig {
    std::string league;
    Address address;
    std::string bbs_name;
    std::optional<Member> hub;    // at a member
    std::vector<Member> members;  // at the hub
    std::string inbound, outbound;
    bool is_hub() const { return !hub; }
};

// What reading the configuration gave: the settings, or the error that a
// sysop can act on (the file missing, or which line is wrong and why).
struct ConfigResult {
    std::optional<LeagueConfig> config;
    std::string error;
};

// Reads the text of a configuration; name is what its errors call it.
ConfigResult parse_config(std::string_view text, std::string_view name);
// Reads LEAGUE.CFG in the current folder.
ConfigResult read_config();

}  // namespace league
