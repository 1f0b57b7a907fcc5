// Code page 437 and Unicode: the glyph each byte shows on a PC screen.
#pragma once

#include <cstdint>

namespace pc {

// The character the PC shows for a byte: 0 a blank, 1-31 and 127 their
// pictures (smileys, card suits, arrows, the house), 128-255 the accented
// letters, box drawing, blocks, Greek and maths signs.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte showing that character, or -1 when code page 437 has none.
// ASCII (U+0000-U+007F, control codes included) maps to itself; the
// pictures of 1-31 map back to 1-31 and the house to 127.
int unicode_to_cp437(char32_t ch);

}  // namespace pc
