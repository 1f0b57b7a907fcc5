// The fixed-capacity text keeps its first bytes whatever is put into it.
#include "common/fixed_string.h"

#include <gtest/gtest.h>

using common::FixedString;
using common::Text;

// The template argument is the capacity in bytes, and each assignment replaces the whole text,
// length included.
TEST(FixedString, AssignmentKeepsTheFirstBytes) {
    FixedString<5> s = "abcdefgh";
    EXPECT_EQ(s, "abcde");
    s = "xy";
    EXPECT_EQ(s, "xy");
    EXPECT_EQ(s.size(), 2u);
    // "xy" + "123" is "xy123", five bytes, and the three-byte target keeps "xy1".
    FixedString<3> t = s + "123";
    EXPECT_EQ(t, "xy1");
}

TEST(FixedString, AppendAndConcatenationDropWhatDoesNotFit) {
    // 254 bytes leave room for one more, so of CR LF the CR gets in at index 254 and the LF is
    // dropped.
    Text line(std::string(254, 'a'));
    Text with_end = line + "\r\n";
    EXPECT_EQ(with_end.size(), 255u);
    EXPECT_EQ(with_end[254], '\r');

    Text full(std::string(255, 'b'));
    EXPECT_EQ((full + "\r\n").view(), full.view());

    FixedString<30> name;
    for (int i = 0; i < 40; ++i) name += 'z';
    EXPECT_EQ(name.size(), 30u);
    EXPECT_TRUE(name.full());
}

TEST(FixedString, HoldsEveryByteIncludingZero) {
    std::string bytes;
    // These bytes run from 255 down to 1, so the zero is put in by hand at index 10, where 245
    // stood.
    for (int i = 0; i < 255; ++i) bytes.push_back(static_cast<char>(255 - i));
    bytes[10] = '\0';
    Text t(bytes);
    EXPECT_EQ(t.size(), 255u);
    EXPECT_EQ(t.byte(0), 255);
    EXPECT_EQ(t.byte(10), 0);
    EXPECT_EQ(t.str(), bytes);
}

TEST(FixedString, LiteralInFrontGivesAFullText) {
    FixedString<30> name = "Arvo";
    Text t = "Unable To Open " + name;
    EXPECT_EQ(t, "Unable To Open Arvo");
    t.pop_back();
    t.truncate(6);
    EXPECT_EQ(t, "Unable");
    t.clear();
    EXPECT_TRUE(t.empty());
}
