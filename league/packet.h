// The league's packets: a board's standings on their way to the hub, and
// the league's standings on their way back to each member. A packet is
// text, a keyword a line (CR LF), signed by its last line:
//
//   FLIPSTAKES LEAGUE 1
//   LEAGUE <league's name>
//   FROM <sender's address>
//   TO <addressee's address>
//   KIND BOARD | LEAGUE
//   MONTH <yyyymm>
//   SEQUENCE <number>
//   BOARD <address> <month yyyymm> <day> <board's name>     once or more
//   PLAYER <board from 1> <money> <player's name>           any number
//   HMAC <HMAC-SHA256 of every byte before this line, in hexadecimal>
//
// A board's packet has one BOARD line, its own, and every player of its
// player file; the league's has every member and the richest players of
// them all. Days are counted from 1 January 1600.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "league/address.h"

namespace league {

// The longest name of a league, a board or a player in a packet.
inline constexpr std::size_t most_league_name = 40;
inline constexpr std::size_t most_board_name = 40;
inline constexpr std::size_t most_player_name = 32;
// The largest packet read: far beyond 100,000 players.
inline constexpr std::size_t most_packet_bytes = 16 * 1024 * 1024;

enum class Kind { board, league };

struct BoardLine {
    Address address;
    std::int32_t month = 0;  // yyyymm of its standings
    std::int32_t day = 0;    // when its standings came
    std::string name;
};

struct PlayerLine {
    std::size_t board = 0;  // index into boards
    double money = 0;
    std::string name;
};

struct Packet {
    std::string league;
    Address from, to;
    Kind kind = Kind::board;
    std::int32_t month = 0;
    std::uint64_t sequence = 0;
    std::vector<BoardLine> boards;
    std::vector<PlayerLine> players;
};

// The packet's bytes, signed with the key.
std::string write_packet(const Packet& packet, std::string_view key);

// A name as a packet may carry it: the bytes a terminal shows (code page
// 437's 32 to 126 and 128 to 255), each other byte as "?", and no longer
// than the field.
std::string shown_name(std::string_view name, std::size_t most);

// What reading a packet found: the packet, or why it was refused.
struct ReadResult {
    std::optional<Packet> packet;
    std::string refused;
    std::optional<Address> sender;  // of a refused packet, as it claims
};

// The key of the link with a sender, none for one outside the league.
using KeyOf = std::function<std::optional<std::string>(const Address& from)>;

// Reads untrusted bytes: the sender's key must sign them, and every line
// must be well formed (the signed part is parsed only once the signature
// holds). With keep, only the richest `keep` players are kept, richest
// first; else every player, in the packet's order.
inline constexpr std::size_t every_player = static_cast<std::size_t>(-1);
ReadResult read_packet(std::string_view bytes, const KeyOf& key_of,
                       std::size_t keep = every_player);
// The signed part alone, parsed (for the state file, the fuzz target and
// the tests).
ReadResult parse_packet_body(std::string_view body, std::size_t keep = every_player);

// The HMAC-SHA256 of the bytes with the key, in lower-case hexadecimal.
std::string hmac_hex(std::string_view key, std::string_view bytes);

}  // namespace league
