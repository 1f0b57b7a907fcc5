/*
 * Defines the one shared game state, reset by assigning a default-built one.
 */
#include "game/state.h"

namespace game {

GameState game;

void reset_game() {
    game = GameState{};
}

}  // namespace game
