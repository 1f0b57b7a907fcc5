// stakeleague, a league of Flipstakes between BBSes, run in the node folder
// from the BBS's event scheduler:
//
//   stakeleague send     this board's standings to the hub
//   stakeleague toss     the league's packets from the mailer's inbound
//   stakeleague status   the league, its members, what came and what was refused
#include <cstring>

#include "league/league.h"
#include "pc/dos.h"

namespace {

constexpr const char* usage =
    "usage: stakeleague send | toss | status\n"
    "Run in the node folder, where LEAGUE.CFG is.\n"
    "  send     queue this board's standings for the hub (after the nightly event)\n"
    "  toss     take the league's packets from the inbound (after each mail session)\n"
    "  status   the league, its members, when each last sent, what was refused\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        league::say_error(usage);
        return league::exit_code::usage;
    }
    try {
        if (std::strcmp(argv[1], "send") == 0) return league::send_standings();
        if (std::strcmp(argv[1], "toss") == 0) return league::toss_packets();
        if (std::strcmp(argv[1], "status") == 0) return league::show_status();
    } catch (const pc::ProgramEnd& end) {
        league::say_error("stakeleague: ended by a run-time error " + std::to_string(end.code));
        return end.code;
    }
    league::say_error(usage);
    return league::exit_code::usage;
}
