// The program's main sequence and its one way out of a finished game.
#pragma once

#include "common/fixed_string.h"

namespace game {

// The configuration file's name from the first parameter.
common::Text config_file_name();
// FLIPSTK from its start-up line to the betting loop.
void flipstk_main();
// What follows the self-check: the door start-up, the title and the game's
// phases in their order, ending in the betting loop.
[[noreturn]] void run_game();
[[noreturn]] void end_game();

}  // namespace game
