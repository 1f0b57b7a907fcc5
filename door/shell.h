// The sysop's shell: the command interpreter run while the caller waits.
#pragma once

namespace door {

// Closes the caller's line, runs COMSPEC on the sysop's console, and opens
// the line again at the rate of the start-up.
void dos_shell();

}  // namespace door
