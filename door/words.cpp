// Words, upper case, trimming and numbers for the configuration reader and
// the drop-file readers.
#include "door/words.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "common/text.h"

namespace door {

namespace {

// The upper-case form of each byte from 0x80 to 0xA7. Accented small
// letters with a capital of their own take it; the others lose their
// accent; capitals and symbols stay.
constexpr std::array<std::uint8_t, 0x28> upper_cp437 = {
    0x80, 0x9A, 0x90, 'A',  0x8E, 'A',  0x8F, 0x80,  // 80-87: Ç ü é â ä à å ç
    'E',  'E',  'E',  'I',  'I',  'I',  0x8E, 0x8F,  // 88-8F: ê ë è ï î ì Ä Å
    0x90, 0x92, 0x92, 'O',  0x99, 'O',  'U',  'U',   // 90-97: É æ Æ ô ö ò û ù
    'Y',  0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,  // 98-9F: ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    'A',  'I',  'O',  'U',  0xA5, 0xA5, 'A',  'O',   // A0-A7: á í ó ú ñ Ñ ª º
};

char upper_byte(char c) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 'a' && byte <= 'z') return static_cast<char>(byte - 'a' + 'A');
    if (byte >= 0x80 && byte <= 0xA7) return static_cast<char>(upper_cp437[byte - 0x80]);
    return c;
}

template <typename Field>
bool parse_into(std::string_view text, Field& target) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const common::NumberResult n = common::text_to_number(text);
    target = static_cast<Field>(n.ok() ? n.value : n.error_position);
    return n.ok();
}

}  // namespace

common::Text next_word(common::Text& line) {
    std::string_view rest = line.view();
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == rest.npos) {
        line.clear();
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    const common::Text word(rest.substr(0, end));
    const common::Text remaining(end == rest.npos ? std::string_view{} : rest.substr(end + 1));
    line = remaining;
    return word;
}

common::Text upper_case(std::string_view text) {
    common::Text result(text);
    for (char& c : result) c = upper_byte(c);
    return result;
}

common::Text trim(std::string_view text) {
    while (!text.empty() && static_cast<std::uint8_t>(text.front()) <= 32) text.remove_prefix(1);
    while (!text.empty() && static_cast<std::uint8_t>(text.back()) <= 32) text.remove_suffix(1);
    return common::Text(text);
}

common::Text name_bytes(std::string_view text) {
    common::Text kept;
    for (char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 32 && byte != 127) kept.push_back(c);
    }
    return kept;
}

std::int32_t number_or_zero(std::string_view text) {
    const common::NumberResult n = common::text_to_number(text);
    return n.ok() ? n.value : 0;
}

bool parse_number(std::string_view text, std::uint16_t& target) {
    return parse_into(text, target);
}

bool parse_number(std::string_view text, std::int16_t& target) {
    return parse_into(text, target);
}

}  // namespace door
