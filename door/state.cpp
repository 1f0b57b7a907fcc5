/*
 * Defines the shared record and its reset.
 */
#include "door/state.h"

namespace door {

DoorState state;

void reset_state() {
    // Assigned in place, so references stay valid.
    state = DoorState{};
}

}  // namespace door
