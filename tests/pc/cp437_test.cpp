// Code page 437 and Unicode, both ways.
#include "pc/cp437.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace {

// One expected row: the code page byte and the character it shows as. KnownGlyphsBothWays reads a
// row in both directions, so a character may stand in the table only with the byte that
// unicode_to_cp437 gives back for it.
struct Pair {
    std::uint8_t byte;
    char32_t ch;
};

// Known glyphs from each part of the code page.
constexpr Pair known[] = {
    {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
    {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1B, U'\u2190'}, {0x1F, U'\u25BC'}, {0x20, U' '},
    {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'},
    {0x9B, U'\u00A2'}, {0x9E, U'\u20A7'}, {0x9F, U'\u0192'}, {0xA9, U'\u2310'}, {0xB0, U'\u2591'},
    {0xB2, U'\u2593'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xBB, U'\u2557'}, {0xBC, U'\u255D'},
    {0xBE, U'\u255B'}, {0xBF, U'\u2510'}, {0xC4, U'\u2500'}, {0xC8, U'\u255A'}, {0xC9, U'\u2554'},
    {0xCD, U'\u2550'}, {0xD4, U'\u2558'}, {0xD5, U'\u2552'}, {0xB8, U'\u2555'}, {0xDA, U'\u250C'},
    {0xD9, U'\u2518'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDD, U'\u258C'}, {0xDE, U'\u2590'},
    {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xEA, U'\u03A9'},
    {0xEC, U'\u221E'}, {0xF1, U'\u00B1'}, {0xF8, U'\u00B0'}, {0xFB, U'\u221A'}, {0xFD, U'\u00B2'},
    {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
};

TEST(Cp437, KnownGlyphsBothWays) {
    for (const Pair& p : known) {
        // The cast to int makes a failure print the byte's number; a std::uint8_t would go to the
        // stream as a raw character.
        EXPECT_EQ(pc::cp437_to_unicode(p.byte), p.ch) << "byte " << int(p.byte);
        EXPECT_EQ(pc::unicode_to_cp437(p.ch), p.byte) << "U+" << std::hex << std::uint32_t(p.ch);
    }
}

// Bytes 0 and 32 both show as a blank, so the way back can give only one of them, and 32 wins.
// This is why the round trip below starts at 1.
TEST(Cp437, ByteZeroShowsABlankThatReadsBackAsSpace) {
    EXPECT_EQ(pc::cp437_to_unicode(0), U' ');
    EXPECT_EQ(pc::unicode_to_cp437(U' '), 32);
}

TEST(Cp437, EveryOtherByteRoundTripsAndNoGlyphRepeats) {
    std::set<char32_t> seen;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 1; b < 256; ++b) {
        const char32_t ch = pc::cp437_to_unicode(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(seen.insert(ch).second) << "byte " << b << " repeats a glyph";
        EXPECT_EQ(pc::unicode_to_cp437(ch), b) << "byte " << b;
        // Nothing shows as an invisible control character.
        EXPECT_TRUE(ch >= 0x20 && (ch < 0x7F || ch >= 0xA0)) << "byte " << b;
    }
}

TEST(Cp437, AsciiMapsToItselfAndForeignCharactersToNothing) {
    // Control characters keep their own number as well: U+000A gives 10, although byte 10 shows as
    // U+25D9, which also gives 10.
    for (char32_t ch = 0; ch < 0x80; ++ch) EXPECT_EQ(pc::unicode_to_cp437(ch), int(ch));
    // No nearest match is taken: U+2501 gives -1 although its lighter neighbour U+2500 is byte
    // 0xC4. The last two values lie beyond U+10FFFF, the end of Unicode.
    for (char32_t ch : {U'\u00A4', U'\u00C0', U'\u20AC', U'\u2501', U'\u3042', U'\U0001F600',
                        char32_t{0x110000}, char32_t{0xFFFFFFFF}})
        EXPECT_EQ(pc::unicode_to_cp437(ch), -1) << "U+" << std::hex << std::uint32_t(ch);
}

}  // namespace
