/*
 * Puts names into capitalised form and turns numbers into text and back. Both case functions run
 * the same per-byte step from left to right, each starting its word flag as true.
 */
#include "common/text.h"

namespace common {

namespace {

// One byte of proper_case, with the word-start flag carried along.
constexpr char proper_case_byte(char c, bool& word_start) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == ' ') {
        word_start = true;
    } else if (word_start && c >= 'a' && c <= 'z') {
        // Only a letter uses up the flag; a digit or punctuation mark leaves it set for the next
        // letter.
        c = static_cast<char>(c - 'a' + 'A');
        word_start = false;
    }
    return c;
}

}  // namespace

Text proper_case(std::string_view text) {
    Text result(text);
    bool word_start = true;
    for (char& c : result) c = proper_case_byte(c, word_start);
    return result;
}

bool proper_case_equals(std::string_view text, std::string_view proper) {
    if (text.size() != proper.size()) return false;
    bool word_start = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (proper_case_byte(text[i], word_start) != proper[i]) return false;
    }
    return true;
}

std::string two_digits(int value) {
    // The remainder keeps the sign of the value, so 100 is added to keep both digits in range: -7
    // gives 93.
    const int last_two = (value % 100 + 100) % 100;
    return {static_cast<char>('0' + last_two / 10), static_cast<char>('0' + last_two % 10)};
}

namespace {

int digit_value(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    // In base 10 the letter A yields 10, which is not below the base, and is refused.
    return d < base ? d : -1;
}

NumberResult failure_at(std::size_t index) {
    return {0, static_cast<int>(index) + 1};
}

}  // namespace

NumberResult text_to_number(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    // A sign or "$" with no digits fails just past the end: "-" gives position 2.
    if (i >= text.size()) return failure_at(i);
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        int d = digit_value(text[i], base);
        if (d < 0) return failure_at(i);
        magnitude = magnitude * base + d;
        // Checking after each digit keeps the 64-bit magnitude from overflowing. The sign comes
        // later, so "-2147483648" fails at position 11.
        if (magnitude > 2147483647) return failure_at(i);
    }
    auto value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return {value, 0};
}

}  // namespace common
