// LEAGUE.CFG: the keyword lines in order, each checked as it is read, so
// that an error names its line; then what a league needs as a whole.
#include "league/config.h"

#include "league/packet.h"
#include "pc/files.h"

namespace league {

namespace {

// The longest configuration read: far beyond a league of a thousand boards.
constexpr std::size_t most_config_bytes = 1024 * 1024;

// The "\r" is dropped at the end only: parse_config splits at "\n", so a line ending in CR LF
// still carries one.
std::string_view trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(" \t");
    if (start == text.npos) return {};
    const std::size_t end = text.find_last_not_of(" \t\r");
    return text.substr(start, end - start + 1);
}

// Cuts the first word off and leaves the rest trimmed, so a caller can test it for empty or take
// the next word at once. An empty text gives an empty word.
std::string_view take_word(std::string_view& text) {
    text = trimmed(text);
    const std::size_t blank = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view word = text.substr(0, blank);
    text = trimmed(text.substr(blank));
    return word;
}

// Changes ASCII letters only, whatever the locale, so that keywords match in either case.
std::string upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// A name is refused rather than altered: shown_name has to give back the same text.
bool good_text(std::string_view text, std::size_t most) {
    return !text.empty() && text.size() <= most && shown_name(text, most) == text;
}

// A line's error, or "" when the line was taken.
using Apply = std::string (*)(std::string_view rest, LeagueConfig& config);

// Takes the whole rest of the line, so a name may hold blanks. The error is a phrase that
// apply_line puts after "needs", and the old name stays when there is one.
std::string name_of(std::string_view rest, std::string& name, std::size_t most) {
    if (!good_text(rest, most)) {
        return "a name of 1 to " + std::to_string(most) + " characters that a screen shows";
    }
    name = std::string(rest);
    return "";
}

std::string address_of(std::string_view word, Address& address) {
    const auto parsed = parse_address(word);
    if (!parsed) return "a network address (zone:net/node or zone:net/node.point)";
    address = *parsed;
    return "";
}

// An address, then the key of the link: a word of at least 8 characters.
std::string link_of(std::string_view& rest, Member& member) {
    if (std::string error = address_of(take_word(rest), member.address); !error.empty())
        return error;
    // rest is the caller's own view, so what follows the key is left there: HUB wants nothing
    // more, MEMBER reads the board's name from it.
    const std::string_view key = take_word(rest);
    // A missing key is an empty word and fails here too.
    if (key.size() < 8 || key.size() > 256)
        return "the address, then the link's key (8 characters or more)";
    member.key = std::string(key);
    return "";
}

std::string folder_of(std::string_view rest, std::string& folder) {
    if (rest.empty()) return "a folder";
    // Slashes at the end go because paths are built by adding "/" or a zone extension:
    // "/mail/outb/" becomes "/mail/outb". A lone "/" is kept.
    folder = std::string(rest);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return "";
}

// A keyword and the function that stores its line. The lambdas capture nothing, so they convert to
// the plain function pointer Apply.
struct Keyword {
    std::string_view name;
    Apply apply;
};

// clang-format off
constexpr Keyword keywords[] = {
    {"LEAGUE",   [](std::string_view r, LeagueConfig& c) { return name_of(r, c.league, most_league_name); }},
    {"ADDRESS",  [](std::string_view r, LeagueConfig& c) { return address_of(r, c.address); }},
    {"BBSNAME",  [](std::string_view r, LeagueConfig& c) { return name_of(r, c.bbs_name, most_board_name); }},
    {"HUB",      [](std::string_view r, LeagueConfig& c) {
        // Filled apart from the configuration, which gets the hub only when the whole line is
        // good. A second HUB line replaces the first.
        Member hub;
        std::string error = link_of(r, hub);
        if (error.empty() && !r.empty()) error = "the address and the key only";
        if (error.empty()) c.hub = hub;
        return error; }},
    {"MEMBER",   [](std::string_view r, LeagueConfig& c) {
        Member member;
        std::string error = link_of(r, member);
        if (error.empty()) error = name_of(r, member.name, most_board_name);
        // One message describes the whole line, whichever part of it failed.
        if (!error.empty()) return std::string("the address, the link's key, then the board's name");
        c.members.push_back(member);
        return error; }},
    {"INBOUND",  [](std::string_view r, LeagueConfig& c) { return folder_of(r, c.inbound); }},
    {"OUTBOUND", [](std::string_view r, LeagueConfig& c) { return folder_of(r, c.outbound); }},
};
// clang-format on

// Empty lines and comments (";" first or second) carry no keyword.
bool ignored(std::string_view line) {
    // The test for an empty line comes first, so line[0] exists when it is read. A ";" from the
    // third character on starts no comment.
    if (trimmed(line).empty() || line[0] == ';') return true;
    return line.size() >= 2 && line[1] == ';';
}

// line is this function's own view: take_word shortens it to what follows the keyword, and that is
// what the keyword's function gets.
std::string apply_line(std::string_view line, LeagueConfig& config) {
    const std::string keyword = upper(take_word(line));
    for (const Keyword& k : keywords) {
        if (k.name == keyword) {
            std::string error = k.apply(line, config);
            // The phrase is completed here, as in "INBOUND needs a folder".
            return error.empty() ? error : keyword + " needs " + error;
        }
    }
    return "no keyword " + keyword + " is known";
}

// What the league as a whole needs, once every line is read.
std::string whole_error(const LeagueConfig& c) {
    if (c.league.empty()) return "no LEAGUE line (the league's name)";
    // Zone 0 can stand for a missing line because parse_address refuses it.
    if (c.address.zone == 0) return "no ADDRESS line (this BBS's network address)";
    if (c.bbs_name.empty()) return "no BBSNAME line";
    if (c.inbound.empty()) return "no INBOUND line (the mailer's secure inbound)";
    if (c.outbound.empty()) return "no OUTBOUND line (the mailer's outbound)";
    // This check and the next leave exactly one role, which is_hub then tells from the hub field
    // alone.
    if (c.hub && !c.members.empty())
        return "both HUB and MEMBER lines: a member has a HUB line, the hub MEMBER lines";
    if (!c.hub && c.members.empty())
        return "neither a HUB line (at a member) nor MEMBER lines (at the hub)";
    if (c.hub && c.hub->address == c.address) return "HUB names this BBS's own address";
    if (!c.hub) {
        // The hub needs a MEMBER line of its own because send_standings signs the hub's packet
        // with that member's key, without checking that there is one.
        bool self = false;
        for (std::size_t i = 0; i < c.members.size(); ++i) {
            self = self || c.members[i].address == c.address;
            // Each address is compared with the earlier ones only, so a pair is met once, at its
            // second line.
            for (std::size_t j = 0; j < i; ++j)
                if (c.members[j].address == c.members[i].address)
                    return "two MEMBER lines for " + address_text(c.members[i].address);
        }
        if (!self) return "no MEMBER line for the hub itself (" + address_text(c.address) + ")";
    }
    return "";
}

}  // namespace

// Stops at the first error. The result holds either a configuration and an empty error, or no
// configuration and the message.
ConfigResult parse_config(std::string_view text, std::string_view name) {
    LeagueConfig config;
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        // A last line without "\n" ends at the text's size, so the step past the newline is held
        // to what is left.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Counted before comments and empty lines are skipped, so the number matches what an
        // editor shows.
        ++number;
        if (ignored(line)) continue;
        if (std::string error = apply_line(line, config); !error.empty())
            return {std::nullopt,
                    std::string(name) + " line " + std::to_string(number) + ": " + error};
    }
    // Waits until the last line is read, since the keywords may come in any order.
    if (std::string error = whole_error(config); !error.empty())
        return {std::nullopt, std::string(name) + ": " + error};
    return {std::move(config), ""};
}

ConfigResult read_config() {
    std::string text;
    const int error = pc::read_whole_file(config_file_name, most_config_bytes, text);
    // DOS errors 2 and 3, file not found and path not found, get a message that says where the
    // file belongs; others show their number.
    if (error == 2 || error == 3)
        return {std::nullopt, std::string(config_file_name) +
                                  " not found: the league's configuration belongs in the node "
                                  "folder, where stakeleague runs"};
    if (error != 0)
        return {std::nullopt, std::string(config_file_name) + " cannot be read (DOS error " +
                                  std::to_string(error) + ")"};
    if (text.size() > most_config_bytes)
        return {std::nullopt, std::string(config_file_name) + " is too big"};
    return parse_config(text, config_file_name);
}

}  // namespace league
