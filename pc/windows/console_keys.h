// The Windows console's input records as BIOS keystrokes.
#pragma once

#include <windows.h>

#include "pc/keyboard.h"

namespace pc::windows {

// The keystroke of a key event: arrows, Home/End/PgUp/PgDn/Ins/Del and the
// F-keys by their virtual key (Shift, Ctrl and Alt F-keys as the BIOS gives
// them), Alt and a letter, digit, '-' or '=' as 0 and that key's scan code,
// Shift-Tab as 0 and 15, and every other key by the character it types.
// False for a key that types nothing (a key's release, Shift alone).
bool key_of_record(const KEY_EVENT_RECORD& event, Keystroke& key);

// A mouse event as a key: a press of the left button is Enter, of the right
// one Escape. `buttons` is the button state of the last event, kept by the
// caller, for telling a press from a button held down.
bool key_of_mouse(const MOUSE_EVENT_RECORD& event, DWORD& buttons, Keystroke& key);

}  // namespace pc::windows
