// FSINIT, the setup program. It starts on the PC, announces itself and
// checks its own executable; the questions and the file writer build on this.
#include "pc/dos.h"
#include "pc/screen.h"
#include "pc/selfcheck.h"

namespace {

void fsinit() {
    pc::screen.write("Please Wait One Moment!\r\n\r\n");
    if (!pc::self_check()) {
        pc::screen.write("*** WARNING *** Program's CRC is invalid.\r\n");
        pc::screen.write("This program may have been infected by a virus!\r\n");
        pc::halt(0);
    }
    pc::halt(0);
}

}  // namespace

int main(int argc, char** argv) {
    return pc::boot(argc, argv, fsinit);
}
