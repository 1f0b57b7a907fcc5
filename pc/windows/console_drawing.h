// Drawing the screen's picture on a Windows console screen buffer: each run
// of changed cells one WriteConsoleOutputW, which every Windows console
// has (and Wine's), with the cursor placed and shown or hidden.
#pragma once

#include <windows.h>

#include <cstdint>

#include "pc/console_picture.h"

namespace pc::windows {

// The console attribute of a PC attribute: the bits of the console's
// colours are the PC's own. With blink on, bit 7 blinks on a PC; a console
// cannot blink, so the background stays dark. The monochrome modes show
// black, dark grey, light grey and white.
WORD attribute_of(std::uint8_t attr, bool blink, bool mono);

// The size of the buffer's window, made the buffer's own size (no scroll
// bars), as the picture's terminal size. False when the buffer cannot be
// asked.
bool note_window_size(HANDLE buffer, ConsolePicture& picture);

// Brings the buffer up to pc::screen: the changed cells and the cursor.
// True when anything was drawn or the cursor changed.
bool draw_picture(HANDLE buffer, ConsolePicture& picture);

}  // namespace pc::windows
