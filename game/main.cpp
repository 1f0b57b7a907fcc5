// FLIPSTK, the door program.
#include "game/flow.h"
#include "pc/dos.h"

int main(int argc, char** argv) {
    return pc::boot(argc, argv, game::flipstk_main);
}
