// The scan codes of the US keyboard's keys: what a key sends besides the
// ASCII byte it types. Apart from the keyboard buffer, so that code that
// only translates keys does not bring the buffer and its sources along.
#include "pc/keyboard.h"

namespace pc {

namespace scan {

std::uint8_t of_letter(char letter) {
    // The letter keys of a US keyboard, A to Z.
    static constexpr std::uint8_t codes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    if (letter >= 'a' && letter <= 'z') return codes[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return codes[letter - 'A'];
    return 0;
}

std::uint8_t of_ascii(std::uint8_t ascii) {
    // Printable ASCII from the blank to '~': the key that types it, shifted
    // or not.
    static constexpr std::uint8_t printable[95] = {
        57, 2,  40, 4,  5,  6,  8,  40, 10, 11, 9,  13, 51, 12, 52, 53,  //  !"#$%&'()*+,-./
        11, 2,  3,  4,  5,  6,  7,  8,  9,  10, 39, 39, 51, 13, 52, 53,  // 0-9 :;<=>?
        3,  30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // @A-O
        25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 7,  12,  // P-Z [\]^_
        41, 30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24,  // `a-o
        25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44, 26, 43, 27, 41};     // p-z {|}~
    switch (ascii) {
        case 8:
        case 127:
            return 14;
        case 9:
            return 15;
        case 13:
            return 28;
        case 27:
            return 1;
        case 28:
            return 43;  // Ctrl-backslash
        case 29:
            return 27;  // Ctrl-]
        case 30:
            return 7;  // Ctrl-^
        case 31:
            return 12;  // Ctrl-_
        default:
            break;
    }
    if (ascii >= 1 && ascii <= 26) return of_letter(static_cast<char>('a' + ascii - 1));
    if (ascii >= 32 && ascii <= 126) return printable[ascii - 32];
    return 0;
}

}  // namespace scan

}  // namespace pc
