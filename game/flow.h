// The program's main sequence and its one way out of a finished game.
#pragma once

#include "common/fixed_string.h"

namespace game {

// The configuration file's name from the first parameter.
common::Text config_file_name();
// FLIPSTK from its start-up line to the betting loop.
void flipstk_main();
[[noreturn]] void end_game();

}  // namespace game
