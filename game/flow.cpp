// FLIPSTK's main sequence: the start-up line, the self-check, the door
// start-up with the node's configuration, the title, then the game's phases
// in a fixed order. A finished game leaves through end_game, which saves
// and ranks the players and says goodbye.
#include "game/flow.h"

#include "door/output.h"
#include "door/startup.h"
#include "door/state.h"
#include "game/board.h"
#include "game/player.h"
#include "game/rankings.h"
#include "game/round.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/selfcheck.h"

namespace game {

// "/L" and "/l" mean node 1; anything else stands between STAKZ and .CFG
// as it is, so no parameter gives STAKZ.CFG.
common::Text config_file_name() {
    const common::Text first = pc::param_str(1);
    if (first == "/L" || first == "/l") return "STAKZ1.CFG";
    return "STAKZ" + first + ".CFG";
}

// Until the door is started, messages are plain text on the local screen.
void flipstk_main() {
    pc::screen.write("Initializing Door Routines.\r\n");
    if (!pc::self_check()) {
        pc::screen.write("*** WARNING *** Program's CRC is invalid!\r\n");
        pc::screen.write("This program may have been infected by a virus!\r\n");
        pc::halt(0);
    }
    run_game();
}

void run_game() {
    door::door_startup(config_file_name());
    door::state.door_title = "Flipstakes v3.00 BETA-4";
    check_month();
    check_ansi();
    build_card_faces();
    show_welcome();
    login_player();
    show_stats();
    deal_cards();
    play_round();
}

void end_game() {
    rank_players();
    door::clear_screen();
    door::set_foreground(15);
    door::write_line("Returning To BBS;  Please Wait!");
    pc::halt(0);
}

}  // namespace game
