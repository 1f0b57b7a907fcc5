// FLIPSTK, the door program. It starts on the PC, announces itself and
// checks its own executable; the door runtime and the game build on this.
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/selfcheck.h"

namespace {

void flipstk() {
    pc::screen.write("Initializing Door Routines.\r\n");
    if (!pc::self_check()) {
        pc::screen.write("*** WARNING *** Program's CRC is invalid!\r\n");
        pc::screen.write("This program may have been infected by a virus!\r\n");
        pc::halt(0);
    }
    pc::screen.write("The door runtime and the game are not part of this build yet.\r\n");
    pc::screen.write("Press a key to end.\r\n");
    pc::keyboard.read_key();
    pc::halt(0);
}

}  // namespace

int main(int argc, char** argv) { return pc::boot(argc, argv, flipstk); }
