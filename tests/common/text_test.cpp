// proper_case, two_digits and text_to_number, case by case.
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

// Input and the exact text expected back; a null pointer has no place here, since an empty text is
// written "".
struct CaseRow {
    const char* in;
    const char* out;
};

TEST(ProperCase, CapitalisesEachBlankSeparatedWord) {
    // A flag says that the next a-z letter is to be made a capital. A blank sets it and a letter
    // clears it, but a digit leaves it set: in "1st" the 1 passes and the s becomes S. The
    // apostrophe in "o'NEIL" comes after the flag was cleared, so the N turns small.
    const CaseRow rows[] = {
        {"1st", "1St"},
        {"o'NEIL", "O'neil"},
        {"mary-jane", "Mary-jane"},
        {"MARY  JONES", "Mary  Jones"},
        {"mARY ann", "Mary Ann"},
        {"mc donald", "Mc Donald"},
        {"3rd x", "3Rd X"},
        {"  ann", "  Ann"},
        {"", ""},
        {"\x81"
         "ber",
         "\x81"
         "Ber"},           // a CP437 letter is not a-z: the flag stays set
        {"a\tb", "A\tb"},  // only the blank starts a word
    };
    for (const auto& row : rows) {
        EXPECT_EQ(common::proper_case(row.in), row.out) << "input: " << row.in;
    }
}

// At 255 bytes the text is full, so the result must come back neither cut nor longer.
TEST(ProperCase, KeepsAFullTextAndItsLength) {
    std::string in(255, 'x');
    auto out = common::proper_case(in);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out[0], 'X');
    EXPECT_EQ(out[254], 'x');
}

TEST(ProperCase, EqualsComparesWithTheProperCasedText) {
    const struct {
        const char* text;
        const char* proper;
        // Whether proper_case(text) gives exactly the bytes of proper, so a text that is a mere
        // prefix of the other is unequal in both directions.
        bool equal;
    } rows[] = {
        {"MARY JONES", "Mary Jones", true},
        {"mARY  jONES", "Mary  Jones", true},
        {"mary jones", "mary jones", false},  // the right side is taken as it is
        {"Mary Jones", "Mary Jone", false},
        {"Mary Jone", "Mary Jones", false},
        {"o'NEIL", "O'neil", true},
        {"\x81"
         "ber",
         "\x81"
         "Ber",
         true},
        {"", "", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(common::proper_case_equals(row.text, row.proper), row.equal)
            << row.text << " / " << row.proper;
        // Ties the comparison to proper_case itself, so a change to the rules of one has to be
        // made in the other.
        EXPECT_EQ(common::proper_case_equals(row.text, row.proper),
                  common::proper_case(row.text) == row.proper)
            << row.text;
    }
}

TEST(TwoDigits, KeepsTheLastTwoDigitsWithALeadingZero) {
    // -1 gives "99" and no sign: the value wraps round at 100, as 1991 gives "91".
    const struct {
        int value;
        const char* text;
    } rows[] = {{0, "00"}, {7, "07"}, {59, "59"}, {1991, "91"}, {2000, "00"}, {-1, "99"}};
    for (const auto& row : rows) EXPECT_EQ(common::two_digits(row.value), row.text) << row.value;
}

struct NumberRow {
    const char* text;
    std::int32_t value;
    // Counted from 1, with 0 for success. Text that ends too early reports one past its end, as
    // "+" gives 2.
    int position;
};

TEST(TextToNumber, ConvertsOrReportsWhereItStopped) {
    // An overflow is reported at the digit that goes past 2147483647: the tenth in "2147483648",
    // and position 9 in "$80000000", where the $ counts as the first.
    const NumberRow rows[] = {
        {"42", 42, 0},
        {" 42", 42, 0},
        {"42 ", 0, 3},
        {"-7", -7, 0},
        {"+7", 7, 0},
        {"$1F", 31, 0},
        {"$1f", 31, 0},
        {"-$10", -16, 0},
        {"abc", 0, 1},
        {"+", 0, 2},
        {"-", 0, 2},
        {"$", 0, 2},
        {"", 0, 1},
        {"   ", 0, 4},
        {"12a4", 0, 3},
        {"60 x", 0, 3},
        {"2147483647", 2147483647, 0},
        {"-2147483647", -2147483647, 0},
        {"2147483648", 0, 10},
        {"99999999999", 0, 10},
        {"$7FFFFFFF", 2147483647, 0},
        {"$80000000", 0, 9},
        {"1.5", 0, 2},
        {"0", 0, 0},
        {"007", 7, 0},
    };
    for (const auto& row : rows) {
        auto r = common::text_to_number(row.text);
        EXPECT_EQ(r.value, row.value) << "text: '" << row.text << "'";
        // The value alone can't tell "0" from a failure, since both give 0; the position does.
        EXPECT_EQ(r.error_position, row.position) << "text: '" << row.text << "'";
    }
}

}  // namespace
