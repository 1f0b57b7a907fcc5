// The board and the card faces, drawn as ANSI text through the door.
#pragma once

#include <cstdint>

namespace game {

void build_card_faces();
void fetch_face(std::int16_t value);
void draw_board();
void draw_current_card();
void draw_spare_card(int row);

}  // namespace game
