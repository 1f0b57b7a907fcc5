// FSINIT, the setup program.
#include "pc/dos.h"
#include "setup/program.h"

int main(int argc, char** argv) {
    return pc::boot(argc, argv, setup::fsinit_main);
}
