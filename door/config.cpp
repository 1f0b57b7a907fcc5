// The per-node configuration file: every setting back to its default, then
// the file's keyword lines applied in order, so that a later line wins.
#include "door/config.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "common/text.h"
#include "door/state.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace door {

namespace {

// ---------------------------------------------------------------------------
// Upper case over code page 437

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

// ---------------------------------------------------------------------------
// Arguments

// A number word: invalid text gives 0, a valid number its low 16 bits.
std::uint16_t number_word(Text& rest) {
    const common::NumberResult n = common::text_to_number(next_word(rest).view());
    return n.ok() ? static_cast<std::uint16_t>(n.value) : 0;
}

std::uint8_t byte_word(Text& rest) {
    return static_cast<std::uint8_t>(number_word(rest));
}

// The remap entries compare as signed 16-bit numbers, so that a negative
// word is out of range rather than a large colour.
void remap(Text& rest, std::uint8_t* table, int size) {
    const auto from = static_cast<std::int16_t>(number_word(rest));
    const auto to = static_cast<std::int16_t>(number_word(rest));
    if (from < 0 || from >= size || to < 0 || to >= size) return;
    table[from] = static_cast<std::uint8_t>(to);
}

void set_bbs_type(std::string_view word) {
    struct Entry {
        std::string_view word;
        std::uint8_t type;
    };
    static constexpr Entry types[] = {
        {"GT", bbs::gt},           {"GAP", bbs::gap},         {"PCB14", bbs::pcboard14},
        {"PCB12", bbs::pcboard12}, {"WWIV", bbs::wwiv},       {"QUICK", bbs::dorinfo},
        {"QBBS", bbs::dorinfo},    {"RA", bbs::dorinfo},      {"RBBS", bbs::dorinfo},
        {"PHOENIX", bbs::phoenix}, {"WILDCAT", bbs::wildcat}, {"SPITFIRE", bbs::spitfire},
    };
    for (const Entry& e : types) {
        if (e.word == word) state.bbs_type = e.type;
    }
}

void set_status(std::string_view word) {
    if (word == "ON") state.status_enabled = true;
    if (word == "OFF") state.status_enabled = false;
}

// ---------------------------------------------------------------------------
// Keywords

// Each keyword's effect, given the rest of its line after the one space.
struct Keyword {
    std::string_view name;
    void (*apply)(Text& rest);
};

// clang-format off
constexpr Keyword keywords[] = {
    {"COMPORT",     [](Text& r) { state.com_port = byte_word(r); }},
    {"FORCECOM",    [](Text& r) { state.com_port = byte_word(r); }},
    {"BBSFILE",     [](Text& r) { state.bbs_file = next_word(r); }},
    {"INTERNAL",    [](Text&) { state.internal_driver = true; }},
    {"MAXTIME",     [](Text& r) { parse_number(r.view(), state.max_time); }},
    {"ENDCHAT",     [](Text& r) { state.end_chat_text = r; }},
    {"COLOR",       [](Text&) { state.local_colour = true; }},
    {"MONO",        [](Text&) { state.local_colour = false; }},
    {"SYSOPFIRST",  [](Text& r) { state.sysop_first = next_word(r); }},
    {"SYSOPLAST",   [](Text& r) { state.sysop_last = next_word(r); }},
    {"MAXPLAYS",    [](Text& r) { state.max_plays_text = r; }},
    {"STARTCASH",   [](Text& r) { state.start_cash_text = r; }},
    {"LOCKED",      [](Text& r) { parse_number(r.view(), state.locked_baud); }},
    {"BBSTYPE",     [](Text& r) { set_bbs_type(next_word(r).view()); }},
    {"STATUS",      [](Text& r) { set_status(next_word(r).view()); }},
    {"STATFORE",    [](Text& r) { state.status_fore = byte_word(r); }},
    {"STATBACK",    [](Text& r) { state.status_back = byte_word(r); }},
    {"FOREGROUND",  [](Text& r) { state.default_fore = number_word(r); }},
    {"BACKGROUND",  [](Text& r) { state.default_back = number_word(r); }},
    {"FILTERALLOW", [](Text&) { state.filter_allowed = true; }},
    {"43LINE",      [](Text&) { state.screen_43_lines = true; }},
    // The setup program writes 25EXIT for the same choice; both are taken.
    {"23EXIT",      [](Text&) { state.restore_25_lines = true; }},
    {"25EXIT",      [](Text&) { state.restore_25_lines = true; }},
    {"REMAPFORE",   [](Text& r) { remap(r, state.fore_remap, 16); }},
    {"REMAPBACK",   [](Text& r) { remap(r, state.back_remap, 8); }},
};
// clang-format on

// The settings as a fresh record has them, the remap tables the identity.
void set_defaults() {
    const DoorState d;
    DoorState& s = state;
    s.com_port = d.com_port;
    s.internal_driver = d.internal_driver;
    s.locked_baud = d.locked_baud;
    s.bbs_type = d.bbs_type;
    s.bbs_file = d.bbs_file;
    s.max_time = d.max_time;
    s.sysop_first = d.sysop_first;
    s.sysop_last = d.sysop_last;
    s.max_plays_text = d.max_plays_text;
    s.start_cash_text = d.start_cash_text;
    s.end_chat_text = d.end_chat_text;
    s.local_colour = d.local_colour;
    s.status_enabled = d.status_enabled;
    s.status_fore = d.status_fore;
    s.status_back = d.status_back;
    s.default_fore = d.default_fore;
    s.default_back = d.default_back;
    s.filter_allowed = d.filter_allowed;
    s.screen_43_lines = d.screen_43_lines;
    s.restore_25_lines = d.restore_25_lines;
    for (int i = 0; i < 16; ++i) s.fore_remap[i] = d.fore_remap[i];
    for (int i = 0; i < 8; ++i) s.back_remap[i] = d.back_remap[i];
}

// Empty lines, comments (";" first or second) and lines that start with a
// blank carry no keyword.
bool ignored(const Text& line) {
    if (line.empty() || line[0] == ' ' || line[0] == ';') return true;
    return line.size() >= 2 && line[1] == ';';
}

void apply_line(Text line) {
    if (ignored(line)) return;
    const Text keyword = upper_case(next_word(line).view());
    for (const Keyword& k : keywords) {
        if (k.name == keyword.view()) {
            k.apply(line);
            return;
        }
    }
}

[[noreturn]] void missing_file(std::string_view file_name) {
    pc::screen.clear_window();
    pc::screen.write_line(("Unable To Open " + Text(file_name) + "!").view());
    pc::halt(0);
}

void switch_to_small_font() {
    pc::screen.set_font8x8(true);
    state.screen_rows = static_cast<std::int16_t>(pc::screen.rows());
}

template <typename Field>
bool parse_into(std::string_view text, Field& target) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    const common::NumberResult n = common::text_to_number(text);
    target = static_cast<Field>(n.ok() ? n.value : n.error_position);
    return n.ok();
}

}  // namespace

// ---------------------------------------------------------------------------
// The text operations

Text next_word(Text& line) {
    std::string_view rest = line.view();
    const std::size_t start = rest.find_first_not_of(' ');
    if (start == rest.npos) {
        line.clear();
        return {};
    }
    rest.remove_prefix(start);
    const std::size_t end = rest.find(' ');
    const Text word(rest.substr(0, end));
    const Text remaining(end == rest.npos ? std::string_view{} : rest.substr(end + 1));
    line = remaining;
    return word;
}

Text upper_case(std::string_view text) {
    Text result(text);
    for (char& c : result) c = upper_byte(c);
    return result;
}

bool parse_number(std::string_view text, std::uint16_t& target) {
    return parse_into(text, target);
}

bool parse_number(std::string_view text, std::int16_t& target) {
    return parse_into(text, target);
}

bool file_exists(std::string_view path) {
    if (path.empty()) return false;
    std::uint8_t attributes = 0;
    if (pc::get_file_attributes(path, attributes) != 0) return false;
    return (attributes & (pc::attr::directory | pc::attr::volume)) == 0;
}

// ---------------------------------------------------------------------------
// The reader

void read_config(std::string_view file_name) {
    set_defaults();
    if (!file_exists(file_name)) missing_file(file_name);

    pc::TextReader file;
    if (const int error = file.open(file_name); error != 0) pc::run_error(error, file_name);
    while (!file.eof()) apply_line(file.read_line());
    file.close();

    if (state.screen_43_lines) switch_to_small_font();
}

}  // namespace door
