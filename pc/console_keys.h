// What the sysop types, as BIOS keystrokes: the part of the console's key
// translation that is the same whatever system reports the keys.
#pragma once

#include <cstdint>

#include "pc/keyboard.h"

namespace pc {

// The scan code of Alt and a character: letters, digits, '-' and '='; 0
// for every other character.
std::uint8_t alt_scan(char32_t ch);

// The keystroke a typed character gives: an ASCII byte with the scan code
// of its US key (DEL as Backspace, NUL as Ctrl-@ comes from the BIOS), any
// other character its CP437 byte with scan code 0. False when CP437 has no
// byte for it.
bool key_of_char(char32_t ch, Keystroke& key);

// The mouse's buttons as keys: a press of the left one is Enter, of the
// right one Escape.
inline constexpr Keystroke left_button_key{13, 28};
inline constexpr Keystroke right_button_key{27, 1};

}  // namespace pc
