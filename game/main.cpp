// FLIPSTK, the door program: the start-up line, the self-check, the
// configuration file's name from the first parameter, the door start-up and
// the game's title. The game's phases follow the title once they exist.
#include "common/fixed_string.h"
#include "door/startup.h"
#include "door/state.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/selfcheck.h"

namespace {

// "/L" and "/l" mean node 1; anything else stands between STAKZ and .CFG
// as it is, so no parameter gives STAKZ.CFG.
common::Text config_file_name() {
    common::Text first = pc::param_str(1);
    if (first == "/L" || first == "/l") return "STAKZ1.CFG";
    return "STAKZ" + first + ".CFG";
}

void flipstk() {
    pc::screen.write("Initializing Door Routines.\r\n");
    if (!pc::self_check()) {
        pc::screen.write("*** WARNING *** Program's CRC is invalid!\r\n");
        pc::screen.write("This program may have been infected by a virus!\r\n");
        pc::halt(0);
    }
    door::door_startup(config_file_name());
    door::state.door_title = "Flipstakes v3.00 BETA-4";
    pc::halt(0);
}

}  // namespace

int main(int argc, char** argv) { return pc::boot(argc, argv, flipstk); }
