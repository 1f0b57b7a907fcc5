// FSINIT after its self-check on a PC short of memory for windows: the
// windows it may still make are given as the first argument, and the next
// one cannot be made.
#include <cstdlib>

#include "pc/dos.h"
#include "pc/screen.h"
#include "setup/program.h"

int main(int argc, char** argv) {
    pc::screen.fail_window_after(argc > 1 ? std::atoi(argv[1]) : 0);
    return pc::boot(argc, argv, setup::run_setup);
}
