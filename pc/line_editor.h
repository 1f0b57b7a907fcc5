// The PC's plain line entry from the keyboard, as a program gets a typed
// line from DOS: the bytes echo at the cursor, Backspace rubs the last one
// out, Enter ends the line. It knows nothing of a caller's line or of hot
// keys; it reads the sysop's keyboard only.
#pragma once

#include <cstddef>

#include "common/fixed_string.h"

namespace pc {

// Reads a line of at most `capacity` bytes (up to 255). Typed bytes 32 to
// 255 are kept and shown; once the line is full, a further byte is refused
// with a beep. Backspace removes the last byte and rubs it out on the screen
// (nothing on an empty line). Enter ends the line and moves the cursor to the
// start of the next line; the line comes back without it. Extended keys
// (arrows, function keys) and the other control bytes are ignored.
common::Text edit_line(std::size_t capacity);

}  // namespace pc
