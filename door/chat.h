// The sysop's chat with the caller, started by a hot key inside the key
// wait; the game goes on where it was when the chat ends.
#pragma once

namespace door {

// Echoes every key of either side to both sides, each side in its own
// colour, with words wrapped at column 75, until ESC on either side.
void sysop_chat();

}  // namespace door
