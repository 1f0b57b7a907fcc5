// The per-node configuration file: every setting back to its default, then
// the file's keyword lines applied in order, so that a later line wins.
#include "door/config.h"

#include <cstdint>
#include <string_view>

#include "door/exit.h"
#include "door/state.h"
#include "door/words.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace door {

namespace {

// ---------------------------------------------------------------------------
// Arguments

// A number word: invalid text gives 0, a valid number its low 16 bits.
std::uint16_t number_word(Text& rest) {
    return static_cast<std::uint16_t>(number_or_zero(next_word(rest).view()));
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

// A word no BBS type has is kept, so that start-up can name it; an empty
// word changes nothing, like a line without the keyword.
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
        {"DOOR32", bbs::door32},
    };
    for (const Entry& e : types) {
        if (e.word == word) {
            state.bbs_type = e.type;
            state.unknown_bbs_type.clear();
            return;
        }
    }
    if (!word.empty()) state.unknown_bbs_type = word;
}

void set_charset(std::string_view word) {
    if (word == "CP437") state.charset_utf8 = false;
    if (word == "UTF8" || word == "UTF-8") state.charset_utf8 = true;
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
    // Our own: the device behind the COM port, taken as written (a path may
    // hold blanks), without the blanks around it.
    {"COMDEVICE",   [](Text& r) { state.com_device = trim(r.view()); }},
    // Our own: what the caller's terminal speaks, CP437 or UTF8.
    {"CHARSET",     [](Text& r) { set_charset(upper_case(next_word(r).view()).view()); }},
};
// clang-format on

// Every setting back to its default, the remap tables the identity.
void set_defaults() {
    static_cast<DoorSettings&>(state) = DoorSettings{};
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

void switch_to_small_font() {
    pc::screen.set_font8x8(true);
    state.screen_rows = static_cast<std::int16_t>(pc::screen.rows());
}

}  // namespace

// ---------------------------------------------------------------------------
// The reader

void read_config(std::string_view file_name) {
    set_defaults();
    // A device or a FIFO is no configuration either.
    if (!pc::is_plain_file(file_name)) stop(("Unable To Open " + Text(file_name) + "!").view());

    pc::TextReader file;
    if (const int error = file.open_plain(file_name, most_file_bytes); error != 0)
        pc::run_error(error, file_name);
    while (!file.eof()) apply_line(file.read_line());
    file.close();

    if (state.screen_43_lines) switch_to_small_font();
}

}  // namespace door
