// The word and number operations of the configuration and drop-file
// readers.
#include "door/words.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

TEST(NextWord, CutsTheFirstWordAndOneBlankAfterIt) {
    struct Case {
        std::string_view line, word, rest;
    } cases[] = {
        {"hello world", "hello", "world"},
        {"   hello world", "hello", "world"},
        {"a  b", "a", " b"},  // only the one blank after the word goes
        {"one", "one", ""},
        {"word ", "word", ""},
        {"", "", ""},
        {"    ", "", ""},
        {"tab\tword x", "tab\tword", "x"},
    };
    for (const Case& c : cases) {
        common::Text line(c.line);
        EXPECT_EQ(door::next_word(line), c.word) << '"' << c.line << '"';
        EXPECT_EQ(line, c.rest) << '"' << c.line << '"';
    }
}

// Of all 256 bytes a name keeps those a terminal shows: 32 to 126 and 128
// to 255, in their order.
TEST(NameBytes, KeepOnlyTheBytesATerminalShows) {
    std::string all, shown;
    for (int b = 0; b < 256; ++b) {
        all += static_cast<char>(b);
        if ((b >= 32 && b <= 126) || b >= 128) shown += static_cast<char>(b);
    }
    EXPECT_EQ(door::name_bytes(all), shown);
    EXPECT_EQ(door::name_bytes("Mary\x7f\x1b[2J Jo\x07nes"), "Mary[2J Jones");
}

TEST(UpperCase, AsciiLettersAndNothingElseBelow128) {
    std::string all;
    for (int b = 1; b < 0x80; ++b) all += static_cast<char>(b);
    std::string expected = all;
    for (char& c : expected) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    EXPECT_EQ(door::upper_case(all), expected);
}

TEST(UpperCase, CodePage437Letters) {
    // Each byte from 0x80 to 0xA7 and its upper case.
    const std::uint8_t upper[0x28] = {
        0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80,  // Ç ü é â ä à å ç
        'E',  'E',  'E',  'I',  'I',  'I',  0x8E, 0x8F,  // ê ë è ï î ì Ä Å
        0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',   // É æ Æ ô ö ò û ù
        'Y',  0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // ÿ Ö Ü ¢ £ ¥ ₧ ƒ
        'A',  'I',  'O',  'U',  0xA5, 0xA5, 'A',  'O',   // á í ó ú ñ Ñ ª º
    };
    for (int b = 0x80; b <= 0xA7; ++b) {
        const std::string in(1, static_cast<char>(b));
        EXPECT_EQ(door::upper_case(in).byte(0), upper[b - 0x80]) << std::hex << b;
    }
    for (int b = 0xA8; b <= 0xFF; ++b) {
        const std::string in(1, static_cast<char>(b));
        EXPECT_EQ(door::upper_case(in).byte(0), b) << std::hex << b;
    }
    EXPECT_EQ(door::upper_case("/l m\x81nz"), "/L M\x9ANZ");
}

TEST(ParseNumber, StoresTheValueOrTheErrorPosition) {
    struct Case {
        std::string_view text;
        bool ok;
        std::uint16_t unsigned_value;
        std::int16_t signed_value;
    } cases[] = {
        {"60", true, 60, 60},           {"60 x", false, 3, 3},
        {"60   ", true, 60, 60},  // trailing blanks go first
        {"  60", true, 60, 60},         {"", false, 1, 1},
        {"abc", false, 1, 1},           {"  12a", false, 5, 5},
        {"$FF", true, 255, 255},        {"-1", true, 65535, -1},
        {"38400", true, 38400, -27136},  // the low 16 bits
        {"70000", true, 4464, 4464},    {"2147483647", true, 65535, -1},
        {"2147483648", false, 10, 10},  // beyond 31 bits, at its last digit
    };
    for (const Case& c : cases) {
        std::uint16_t u = 7;
        std::int16_t s = 7;
        EXPECT_EQ(door::parse_number(c.text, u), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(door::parse_number(c.text, s), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(u, c.unsigned_value) << '"' << c.text << '"';
        EXPECT_EQ(s, c.signed_value) << '"' << c.text << '"';
    }
}

TEST(Trim, TakesEveryControlByteAndBlankOffBothEnds) {
    EXPECT_EQ(door::trim(std::string("\0\t Anna B \r\x1A", 12)).str(), "Anna B");
    EXPECT_EQ(door::trim("  ").str(), "");
    EXPECT_EQ(door::trim("\x80x\xff").str(), "\x80x\xff");
}

}  // namespace
