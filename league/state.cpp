/*
 * Turns the league's state into text and back. The counters come first, a line each: SENT, MONTH
 * and a TAKEN for each sender; after a STANDINGS line follow the kept standings as an unsigned
 * packet body. read_state splits the text at that line, gives the counter lines to read_line and
 * the remainder to the packets' reader. A failed read leaves the state reset, not half filled.
 */
#include "league/state.h"

#include <charconv>

namespace league {

namespace {

constexpr std::string_view standings_line = "STANDINGS\r\n";

// Reads one number and leaves the text after it, so chained calls take the numbers of a line in
// turn, each skipping the blanks before its own.
template <typename Number>
bool number_of(std::string_view& text, Number& value) {
    const std::size_t start = text.find_first_not_of(' ');
    if (start == text.npos) return false;
    text.remove_prefix(start);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool read_line(std::string_view line, LeagueState& state) {
    if (line.starts_with("SENT ")) {
        line.remove_prefix(5);
        return number_of(line, state.sent);
    }
    if (line.starts_with("MONTH ")) {
        line.remove_prefix(6);
        return number_of(line, state.month);
    }
    if (!line.starts_with("TAKEN ")) return false;
    line.remove_prefix(6);
    const std::size_t blank = line.find(' ');
    const auto from = parse_address(line.substr(0, blank));
    if (!from || blank == line.npos) return false;
    line.remove_prefix(blank);
    Taken& taken = state.of(*from);
    return number_of(line, taken.sequence) && number_of(line, taken.day) &&
           number_of(line, taken.refused);
}

}  // namespace

// Adds an entry for an address not met before, so read_line fills the list through it, and a
// second TAKEN line for one address overwrites the first.
Taken& LeagueState::of(const Address& from) {
    for (Taken& t : taken)
        if (t.from == from) return t;
    return taken.emplace_back(Taken{from});
}

// The kept standings are written as a league packet's body, and read back
// by the packets' own reader.
std::string write_state(const LeagueState& state) {
    std::string text =
        "SENT " + std::to_string(state.sent) + "\r\nMONTH " + std::to_string(state.month) + "\r\n";
    for (const Taken& t : state.taken) {
        text += "TAKEN " + address_text(t.from) + " " + std::to_string(t.sequence) + " " +
                std::to_string(t.day) + " " + std::to_string(t.refused) + "\r\n";
    }
    // The packets' reader refuses a body with no board, so the section is left out altogether.
    if (state.kept.boards.empty()) return text;
    std::string kept = write_packet(state.kept, "");
    // The signature is cut off, so the key does not matter. rfind is needed because a name may
    // hold "HMAC " too.
    kept.resize(kept.rfind("HMAC "));
    return text + std::string(standings_line) + kept;
}

bool read_state(std::string_view bytes, LeagueState& state) {
    state = LeagueState{};
    const std::size_t standings = bytes.find(standings_line);
    std::string_view counters = bytes.substr(0, standings);
    while (!counters.empty()) {
        const std::size_t end = counters.find("\r\n");
        // A counter line without its CR LF, as in a file cut short, fails the whole read.
        if (end == counters.npos || !read_line(counters.substr(0, end), state)) {
            state = LeagueState{};
            return false;
        }
        counters.remove_prefix(end + 2);
    }
    if (standings == bytes.npos) return true;
    ReadResult kept = parse_packet_body(bytes.substr(standings + standings_line.size()));
    if (!kept.packet) {
        state = LeagueState{};
        return false;
    }
    state.kept = std::move(*kept.packet);
    return true;
}

}  // namespace league
