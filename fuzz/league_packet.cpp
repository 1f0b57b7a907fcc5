// The league's packet reader fed any bytes: as they came (no signature can
// hold), and signed with the link's key, so that every line behind the
// signature is reached too. A packet that is taken has its sender's
// address, board numbers within its boards, finite moneys and names of the
// bytes a screen shows; written again it reads back the same and gives the
// same bytes, and its table and bulletin can be made. The state file's
// reader gets the same bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fail.h"
#include "league/packet.h"
#include "league/standings.h"
#include "league/state.h"

namespace {

constexpr const char* key = "the-links-key";

std::optional<std::string> key_of(const league::Address&) {
    return std::string(key);
}

bool shown(const std::string& name, std::size_t most) {
    if (name.empty() || name.size() > most) return false;
    return league::shown_name(name, most) == name;
}

void check(const league::Packet& p) {
    if (p.boards.empty()) fuzzing::fail("a packet without a board");
    if (p.kind == league::Kind::board && p.boards.size() != 1)
        fuzzing::fail("a board's packet with several boards");
    if (!shown(p.league, league::most_league_name)) fuzzing::fail("a league name not shown");
    for (const league::BoardLine& b : p.boards)
        if (!shown(b.name, league::most_board_name)) fuzzing::fail("a board name not shown");
    for (const league::PlayerLine& player : p.players) {
        if (player.board >= p.boards.size()) fuzzing::fail("a player of no board");
        if (!std::isfinite(player.money)) fuzzing::fail("a money not finite");
        if (!shown(player.name, league::most_player_name)) fuzzing::fail("a player name not shown");
    }
}

void take(const std::string& bytes) {
    const league::ReadResult read = league::read_packet(bytes, key_of);
    if (!read.packet) {
        if (read.refused.empty()) fuzzing::fail("refused without a reason");
        return;
    }
    check(*read.packet);
    const std::string again = league::write_packet(*read.packet, key);
    const league::ReadResult reread = league::read_packet(again, key_of);
    if (!reread.packet) fuzzing::fail("a packet written again is refused: " + reread.refused);
    if (league::write_packet(*reread.packet, key) != again)
        fuzzing::fail("a packet read back is not the packet written");
    const league::Packet table = league::league_table(*read.packet);
    if (table.players.size() > league::table_size) fuzzing::fail("a table too long");
    (void)league::league_bulletin(table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    take(bytes);
    take(bytes + "HMAC " + league::hmac_hex(key, bytes) + "\r\n");
    league::LeagueState state;
    if (league::read_state(bytes, state)) {
        league::LeagueState again;
        if (!league::read_state(league::write_state(state), again) ||
            league::write_state(again) != league::write_state(state)) {
            fuzzing::fail("a state file read back is not the state written");
        }
    }
    return 0;
}
