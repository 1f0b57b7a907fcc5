// The console's key translation shared by both systems' consoles.
#include "pc/console_keys.h"

#include "pc/cp437.h"

namespace pc {

std::uint8_t alt_scan(char32_t ch) {
    if (ch < 0x80) {
        if (std::uint8_t letter = scan::of_letter(static_cast<char>(ch)); letter != 0)
            return letter;
        if (ch >= '1' && ch <= '9') return static_cast<std::uint8_t>(120 + ch - '1');
        if (ch == '0') return 129;
        if (ch == '-') return 130;
        if (ch == '=') return 131;
    }
    return 0;
}

bool key_of_char(char32_t ch, Keystroke& key) {
    if (ch == 127) ch = 8;  // the Backspace of most terminals
    if (ch == 0) {
        key = {0, 3};  // Ctrl-@ comes as the BIOS gives it
        return true;
    }
    if (ch < 0x80) {
        key = {static_cast<std::uint8_t>(ch), scan::of_ascii(static_cast<std::uint8_t>(ch))};
        return true;
    }
    int byte = unicode_to_cp437(ch);
    if (byte < 0) return false;
    key = {static_cast<std::uint8_t>(byte), 0};
    return true;
}

}  // namespace pc
