// A caller's terminal that speaks UTF-8 instead of code page 437: each
// byte the program sends becomes the character the PC would show for it,
// and each character the caller types becomes its code page 437 byte.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

class Utf8Line {
  public:
    // Bytes below 128 (control bytes, escape sequences, ASCII) go as they
    // are; every other byte as its glyph in UTF-8. A UTF-8 terminal is a
    // VT-type terminal, whose screen clear (ESC [ 2 J) leaves the cursor
    // where it was, while the door's screens are drawn for the PC's, where
    // it takes the cursor home: the clear is followed by ESC [ H. The PC's
    // save and restore of the cursor (ESC [ s, ESC [ u) are not read alike
    // by such terminals and go as the form they all read (ESC 7, ESC 8).
    void encode(std::uint8_t byte, std::string& wire);

    // Takes one byte from the caller; a finished character that code page
    // 437 has goes into `keys` as its byte, any other is dropped, and so are
    // broken sequences.
    void decode(std::uint8_t byte, std::string& keys);

  private:
    void finish_sequence(std::string& wire);

    std::string sequence_;  // the escape sequence going out, up to its end
    char32_t partial_ = 0;
    int missing_ = 0;     // continuation bytes still to come
    char32_t least_ = 0;  // the smallest character of this length
};

}  // namespace pc
