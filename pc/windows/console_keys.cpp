// Key events of the Windows console into BIOS keystrokes. The console tells
// which key was pressed (its virtual key), which modifiers were held and
// which character it types; the character covers most keys, the virtual
// key the ones that type none.
#include "pc/windows/console_keys.h"

#include "pc/console_keys.h"

namespace pc::windows {

namespace {

constexpr DWORD alt_keys = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD ctrl_keys = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

// The keys that type no character, plain.
bool key_of_special(WORD vk, Keystroke& key) {
    struct Entry {
        WORD vk;
        std::uint8_t scan;
    };
    static constexpr Entry table[] = {
        {VK_UP, scan::up},
        {VK_DOWN, scan::down},
        {VK_LEFT, scan::left},
        {VK_RIGHT, scan::right},
        {VK_HOME, scan::home},
        {VK_END, scan::end},
        {VK_PRIOR, scan::page_up},
        {VK_NEXT, scan::page_down},
        {VK_INSERT, scan::insert},
        {VK_DELETE, scan::del},
        {VK_CLEAR, 76},  // the keypad's 5 without Num Lock
    };
    for (const Entry& entry : table) {
        if (entry.vk == vk) {
            key = {0, entry.scan};
            return true;
        }
    }
    return false;
}

// F1-F12, plain or with Shift, Ctrl or Alt, as the BIOS numbers them.
bool key_of_function(WORD vk, DWORD state, Keystroke& key) {
    struct Group {
        WORD first, last;
        std::uint8_t plain, shift, ctrl, alt;
    };
    static constexpr Group groups[] = {{VK_F1, VK_F10, scan::f1, 84, 94, 104},
                                       {VK_F11, VK_F12, 133, 135, 137, 139}};
    for (const Group& group : groups) {
        if (vk < group.first || vk > group.last) continue;
        std::uint8_t first = group.plain;
        if ((state & alt_keys) != 0)
            first = group.alt;
        else if ((state & ctrl_keys) != 0)
            first = group.ctrl;
        else if ((state & SHIFT_PRESSED) != 0)
            first = group.shift;
        key = {0, static_cast<std::uint8_t>(first + vk - group.first)};
        return true;
    }
    return false;
}

// The character on a letter, digit, '-' or '=' key of the US layout, for
// the Alt keys; 0 for other keys.
char32_t alt_character(WORD vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) return vk;
    if (vk == VK_OEM_MINUS) return U'-';
    if (vk == VK_OEM_PLUS) return U'=';
    return 0;
}

}  // namespace

bool key_of_record(const KEY_EVENT_RECORD& event, Keystroke& key) {
    const WORD vk = event.wVirtualKeyCode;
    const DWORD state = event.dwControlKeyState;
    const char32_t typed = event.uChar.UnicodeChar;
    if (!event.bKeyDown) {
        // A character composed on the keypad with Alt held comes with Alt's
        // release.
        return vk == VK_MENU && typed != 0 && key_of_char(typed, key);
    }
    if (key_of_function(vk, state, key) || key_of_special(vk, key)) return true;
    const bool ctrl = (state & ctrl_keys) != 0;
    // Ctrl with Alt is AltGr on many layouts: it types a character.
    if ((state & alt_keys) != 0 && !ctrl) {
        if (std::uint8_t alt = alt_scan(alt_character(vk)); alt != 0) {
            key = {0, alt};
            return true;
        }
    }
    if (vk == VK_TAB && (state & SHIFT_PRESSED) != 0) {
        key = {0, 15};
        return true;
    }
    // Consoles that give Esc, Enter, Backspace or Tab no character (Wine's
    // on a terminal gives a lone Esc none): the key's own byte.
    if (typed == 0) {
        switch (vk) {
            case VK_ESCAPE:
                return key_of_char(27, key);
            case VK_RETURN:
                return key_of_char(13, key);
            case VK_BACK:
                return key_of_char(8, key);
            case VK_TAB:
                return key_of_char(9, key);
            default:
                break;
        }
    }
    if (typed == 0 && ctrl) {
        // Consoles that give Ctrl keys no character: the control byte.
        if (vk >= 'A' && vk <= 'Z') return key_of_char(vk & 0x1F, key);
        if (vk == '2') return key_of_char(0, key);
    }
    return typed != 0 && key_of_char(typed, key);
}

bool key_of_mouse(const MOUSE_EVENT_RECORD& event, DWORD& buttons, Keystroke& key) {
    // A wheel's state word holds its turn, not buttons.
    if ((event.dwEventFlags & (MOUSE_WHEELED | MOUSE_HWHEELED)) != 0) return false;
    const DWORD pressed = event.dwButtonState & ~buttons;
    buttons = event.dwButtonState;
    if ((pressed & FROM_LEFT_1ST_BUTTON_PRESSED) != 0) {
        key = left_button_key;
        return true;
    }
    if ((pressed & RIGHTMOST_BUTTON_PRESSED) != 0) {
        key = right_button_key;
        return true;
    }
    return false;
}

}  // namespace pc::windows
