// The board's picture: console fonts read in both PSF versions and their
// Unicode tables, cells drawn in the PC's colours, the PNG's chunks, and
// the committed picture being the one the game's own screen gives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"
#include "tools/picture/bitmap_font.h"
#include "tools/picture/png.h"
#include "tools/picture/screen_picture.h"

namespace {

using picture::BitmapFont;
using picture::Rgb;

const char* const debian_font = "/usr/share/consolefonts/default8x16.psf.gz";

std::string le16(unsigned v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(unsigned v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
}

// A version 1 font of 256 glyphs two pixels high: glyph 5 is a left half
// on its top row and a right half below, and shows U+2588 (the full block)
// and U+25A0; glyph 7 shows "A", and after FFFEh a sequence that must not
// count as the glyph of its first character; glyph 9 shows "A" too, later.
std::string psf1_font(bool with_table) {
    std::string font("\x36\x04", 2);
    font += static_cast<char>(with_table ? 0x02 : 0x00);
    font += '\x02';
    for (int glyph = 0; glyph < 256; ++glyph)
        font += glyph == 5 ? std::string("\xF0\x0F", 2) : std::string(2, '\0');
    if (!with_table) return font;
    for (int glyph = 0; glyph < 256; ++glyph) {
        if (glyph == 5) font += le16(0x2588) + le16(0x25A0);
        if (glyph == 7) font += le16('A');
        if (glyph == 8) font += le16(0xFFFE) + le16('B') + le16(0x0301);
        if (glyph == 9) font += le16('A');
        font += le16(0xFFFF);
    }
    return font;
}

// A version 2 font of two glyphs 10 pixels wide (two bytes a row) and 3
// high, its table in UTF-8: glyph 0 the light shade U+2591, glyph 1 "x".
std::string psf2_font() {
    std::string font("\x72\xB5\x4A\x86", 4);
    font += le32(0) + le32(32) + le32(1) + le32(2) + le32(6) + le32(3) + le32(10);
    font += std::string("\x80\x40\x00\x00\x00\x00", 6);  // glyph 0: x 0 and x 9 on row 0
    font += std::string("\x00\x00\xFF\xC0\x00\x00", 6);  // glyph 1: all of row 1
    font += "\xE2\x96\x91\xFF";                          // U+2591
    font += "x\xFF";
    return font;
}

BitmapFont parse(const std::string& bytes) {
    std::string error;
    auto font = BitmapFont::parse(bytes, error);
    EXPECT_TRUE(font.has_value()) << error;
    return font.value_or(BitmapFont{});
}

TEST(BitmapFont, AVersion1FontFindsCodePage437BytesThroughItsTable) {
    const BitmapFont font = parse(psf1_font(true));
    EXPECT_EQ(font.width(), 8);
    EXPECT_EQ(font.height(), 2);
    EXPECT_TRUE(font.has_unicode_table());
    EXPECT_EQ(font.glyph_of_cp437(0xDB), 5);  // the full block
    EXPECT_EQ(font.glyph_of_cp437(0xFE), 5);  // the small square U+25A0, second in the list
    EXPECT_EQ(font.glyph_of_cp437('A'), 7);   // the first glyph naming it, not a sequence
    EXPECT_EQ(font.glyph_of_cp437('B'), -1);  // only inside a sequence
    EXPECT_EQ(font.glyph_of_cp437(0xB0), -1);

    const bool top[8] = {true, true, true, true, false, false, false, false};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(font.pixel(5, x, 0), top[x]) << x;
        EXPECT_EQ(font.pixel(5, x, 1), !top[x]) << x;
        EXPECT_FALSE(font.pixel(7, x, 0)) << x;
    }
    EXPECT_FALSE(font.pixel(5, 8, 0));  // outside the glyph
    EXPECT_FALSE(font.pixel(-1, 0, 0));
}

TEST(BitmapFont, AFontWithoutATableIsInCodePageOrder) {
    const BitmapFont font = parse(psf1_font(false));
    EXPECT_FALSE(font.has_unicode_table());
    EXPECT_EQ(font.glyph_of_cp437(0xDB), 0xDB);
    EXPECT_TRUE(font.pixel(font.glyph_of_cp437(5), 0, 0));
}

TEST(BitmapFont, AVersion2FontHasItsWidthAndAUtf8Table) {
    const BitmapFont font = parse(psf2_font());
    EXPECT_EQ(font.width(), 10);
    EXPECT_EQ(font.height(), 3);
    EXPECT_EQ(font.glyph_count(), 2);
    EXPECT_EQ(font.glyph_of_cp437(0xB0), 0);
    EXPECT_EQ(font.glyph_of_cp437('x'), 1);
    for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(font.pixel(0, x, 0), x == 0 || x == 9) << x;
        EXPECT_TRUE(font.pixel(1, x, 1)) << x;
        EXPECT_FALSE(font.pixel(1, x, 2)) << x;
    }
}

TEST(BitmapFont, WhatIsNotAWholeFontIsRefusedWithItsReason) {
    std::string bad_size = psf2_font();
    bad_size[20] = 7;  // bytes a glyph that do not match 10 by 3
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty", "", "not a PSF console font"},
        {"another file", "\x89PNG\r\n\x1A\n", "not a PSF console font"},
        {"glyphs cut short", psf1_font(false).substr(0, 300), "shorter than its glyphs"},
        {"a version 2 header that lies", bad_size, "does not describe a font"},
        {"a UTF-8 table broken", psf2_font().substr(0, 44) + "\xE2\x28\xFF", "not UTF-8"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(BitmapFont::parse(c.bytes, error).has_value()) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

TEST(ScreenPicture, EachCellIsItsGlyphInItsColoursAndBit7BlinksOrBrightens) {
    const BitmapFont font = parse(psf1_font(true));
    // A full block in yellow on blue, then one with bit 7 set: light red on
    // blue while blinking is on, on light blue with it off; then a byte the
    // font has no glyph for.
    const std::vector<pc::Cell> cells = {{0xDB, 0x1E}, {0xDB, 0x9C}, {0xB0, 0x2F}};
    for (const bool blink : {true, false}) {
        SCOPED_TRACE(blink ? "blink on" : "blink off");
        const picture::Image image = picture::render_cells(cells, 1, 3, font, blink);
        ASSERT_EQ(image.width, 24);
        ASSERT_EQ(image.height, 2);
        EXPECT_EQ(image.at(0, 0), (Rgb{0xFF, 0xFF, 0x55}));  // yellow, the glyph's pixel
        EXPECT_EQ(image.at(4, 0), (Rgb{0x00, 0x00, 0xAA}));  // blue behind it
        EXPECT_EQ(image.at(4, 1), (Rgb{0xFF, 0xFF, 0x55}));
        EXPECT_EQ(image.at(8, 0), (Rgb{0xFF, 0x55, 0x55}));
        EXPECT_EQ(image.at(12, 0), (blink ? Rgb{0x00, 0x00, 0xAA} : Rgb{0x55, 0x55, 0xFF}));
        for (int x = 16; x < 24; ++x) EXPECT_EQ(image.at(x, 0), (Rgb{0x00, 0xAA, 0x00})) << x;
    }
}

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
    return v;
}

TEST(Png, ThePictureIsThreeChunksWithTheirCrcsAndTheRowsUnfiltered) {
    picture::Image image;
    image.width = 3;
    image.height = 2;
    for (int i = 0; i < 6; ++i) image.pixels.push_back(picture::pc_colour(i + 9));  // 9..14

    const std::string png = picture::encode_png(image);
    ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1A\n", 8));
    std::vector<std::string> types;
    std::string header, data;
    for (std::size_t at = 8; at < png.size();) {
        ASSERT_LE(at + 12, png.size());
        const std::uint32_t length = be32(png, at);
        ASSERT_LE(at + 12 + length, png.size());
        const std::string body = png.substr(at + 4, 4 + length);
        EXPECT_EQ(be32(png, at + 8 + length),
                  crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()))
            << body.substr(0, 4);
        types.push_back(body.substr(0, 4));
        if (types.back() == "IHDR") header = body.substr(4);
        if (types.back() == "IDAT") data += body.substr(4);
        at += 12 + length;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(header, std::string("\0\0\0\x03\0\0\0\x02\x08\x02\0\0\0", 13));

    std::string raw(64, '\0');
    uLongf size = raw.size();
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    raw.resize(size);
    EXPECT_EQ(raw, std::string("\0"
                               "\x55\x55\xFF\x55\xFF\x55\x55\xFF\xFF"
                               "\0"
                               "\xFF\x55\x55\xFF\x55\xFF\xFF\xFF\x55",
                               20));
}

TEST(ScreenPicture, DebiansVgaFontDrawsTheBoardsBlocks) {
    if (!std::filesystem::exists(debian_font)) GTEST_SKIP() << debian_font << " (console-data)";
    std::string error;
    const auto bytes = picture::read_maybe_gzipped(debian_font, error);
    ASSERT_TRUE(bytes) << error;
    const auto font = BitmapFont::parse(*bytes, error);
    ASSERT_TRUE(font) << error;
    ASSERT_EQ(font->height(), 16);
    // The font is in code page order, and its table says so.
    for (const int byte : {0xB0, 0xDB, 0xDC, 0xDF}) EXPECT_EQ(font->glyph_of_cp437(byte), byte);
    // The bars above and below the banner: a lower and an upper half block,
    // each the other's complement (the VGA's split their cell at row 7), and
    // the full block.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool lower = font->pixel(0xDC, x, y);
            if (y < 7 || y > 8) {
                EXPECT_EQ(lower, y > 8) << x << "," << y;
            }
            EXPECT_NE(font->pixel(0xDF, x, y), lower) << x << "," << y;
            EXPECT_TRUE(font->pixel(0xDB, x, y)) << x << "," << y;
        }
    // The face-down cards' light shade: a quarter of its pixels set.
    int set = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) set += font->pixel(font->glyph_of_cp437(0xB0), x, y);
    EXPECT_EQ(set, 32);
}

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// make picture writes docs/board.png; this is the same run, so a change to
// the board's drawing that leaves the README's picture behind shows here.
TEST(BoardPicture, TheCommittedPictureIsTheOneTheGamesScreenGives) {
    if (!std::filesystem::exists(debian_font)) GTEST_SKIP() << debian_font << " (console-data)";
    testpc::Folder folder("board-picture-test");
    const std::string out = folder.path() + "/board.png";
    const std::string command = std::string(FLIPSTK_BINARY_DIR "/tools/board_picture ") +
                                FLIPSTK_SOURCE_DIR "/data " + debian_font + " " + out;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string made = file_bytes(out);
    EXPECT_GT(made.size(), 1000u);
    EXPECT_TRUE(made == file_bytes(FLIPSTK_SOURCE_DIR "/docs/board.png"))
        << "docs/board.png is not what make picture gives now: run make picture";
}

}  // namespace
