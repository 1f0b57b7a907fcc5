// The packets' writer and reader. The reader trusts nothing: the signature
// is checked before any line but the sender's is looked at, every number
// is checked for its range, and names keep to the bytes a terminal shows,
// so that a packet can put no control sequence into a bulletin.
#include "league/packet.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace league {

namespace {

constexpr std::string_view magic = "FLIPSTAKES LEAGUE 1";
constexpr std::string_view signature_keyword = "HMAC ";
constexpr std::size_t hex_digest = 2 * crypto_auth_hmacsha256_BYTES;
// Money beyond this is no game's; it also keeps every amount finite.
constexpr double most_money = 1e15;

bool shown_byte(unsigned char c) {
    return (c >= 32 && c != 127);
}

std::string money_text(double money) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, money);
    return std::string(text, result.ptr);
}

std::string month_text(std::int32_t month) {
    return std::to_string(month);
}

// ---------------------------------------------------------------------------
// Reading lines

// The lines of the body one by one, each without its CR LF.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    // A last piece without CR LF still counts as a line, and an empty line is returned as one, for
    // the parsers to refuse. A lone CR or LF ends nothing: it stays in the line, and good_name
    // rejects it in a name.
    bool next(std::string_view& line) {
        if (text_.empty()) return false;
        const std::size_t end = text_.find("\r\n");
        if (end == text_.npos) {
            line = text_;
            text_ = {};
            ++number_;
            return true;
        }
        line = text_.substr(0, end);
        text_.remove_prefix(end + 2);
        ++number_;
        return true;
    }
    int number() const { return number_; }

  private:
    std::string_view text_;
    int number_ = 0;
};

// The text after a line's keyword and its blank, when the line has it.
bool after_keyword(std::string_view line, std::string_view keyword, std::string_view& rest) {
    if (!line.starts_with(keyword) || line.size() <= keyword.size() ||
        line[keyword.size()] != ' ') {
        return false;
    }
    rest = line.substr(keyword.size() + 1);
    return true;
}

// The first word of the text, taken off it with its blank.
std::string_view take_word(std::string_view& text) {
    // Without a blank the whole text is the word and the text becomes empty; two blanks in a row
    // yield an empty word, which whole_number refuses. The second min keeps remove_prefix within
    // the text.
    const std::size_t blank = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, blank);
    text.remove_prefix(std::min(blank + 1, text.size()));
    return word;
}

// The number must fill the whole text: "12x" stops before the end and fails, as do a leading
// blank, a plus sign and a value too large for Number. An unsigned Number refuses a minus too.
template <typename Number>
bool whole_number(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

// 202412 passes; 202400 and 202413 fail on their last two digits. month_name in
// league/standings.cpp indexes an array with those digits, so it depends on this range.
bool is_month(std::int32_t month) {
    return month >= 190001 && month <= 999912 && month % 100 >= 1 && month % 100 <= 12;
}

bool good_name(std::string_view name, std::size_t most) {
    if (name.empty() || name.size() > most) return false;
    for (char c : name)
        if (!shown_byte(static_cast<unsigned char>(c))) return false;
    return true;
}

// from_chars also accepts "inf" and "nan" for a double; the tests after it turn them away.
// Negative amounts are allowed, down to -1e15.
bool parse_money(std::string_view text, double& money) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), money);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
           std::isfinite(money) && std::fabs(money) <= most_money;
}

// Each take_word shortens rest, so the order of these calls is the order of the fields; what is
// left at the end is the name, which may hold blanks.
bool parse_board(std::string_view rest, BoardLine& board) {
    const auto address = parse_address(take_word(rest));
    if (!address) return false;
    board.address = *address;
    if (!whole_number(take_word(rest), board.month) || !is_month(board.month)) return false;
    if (!whole_number(take_word(rest), board.day) || board.day < 0 || board.day > 3000000)
        return false;
    board.name = std::string(rest);
    return good_name(board.name, most_board_name);
}

// A player's line as it stands in the packet: its name is copied only for
// the players kept.
struct PlayerView {
    std::size_t board = 0;
    double money = 0;
    std::string_view name;
};

// The board must already be listed: boards is the count of BOARD lines read so far. With two
// boards, "PLAYER 2 1500 Red Baron" gives index 1, money 1500 and the name "Red Baron"; board
// numbers 0 and 3 are refused.
bool parse_player(std::string_view rest, std::size_t boards, PlayerView& player) {
    if (!whole_number(take_word(rest), player.board) || player.board < 1 || player.board > boards) {
        return false;
    }
    --player.board;
    if (!parse_money(take_word(rest), player.money)) return false;
    player.name = rest;
    return good_name(player.name, most_player_name);
}

// The players in the packet's order, or its richest `keep` richest first
// (of equal money the earlier first).
std::vector<PlayerLine> kept_players(const std::vector<PlayerView>& views, std::size_t keep) {
    // Indices are sorted, not the views, and partial_sort orders just the first keep of them. With
    // keep at every_player the condition below is false and the packet's order stands.
    std::vector<std::size_t> order(views.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    if (keep < views.size()) {
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep),
                          order.end(), [&](std::size_t a, std::size_t b) {
                              if (views[a].money != views[b].money)
                                  return views[a].money > views[b].money;
                              // partial_sort is not stable, so equal amounts need the index to
                              // settle their order.
                              return a < b;
                          });
        order.resize(keep);
    }
    std::vector<PlayerLine> players;
    players.reserve(order.size());
    for (std::size_t i : order)
        players.push_back({views[i].board, views[i].money, std::string(views[i].name)});
    return players;
}

// The header's lines, each of its keyword, in their order.
bool parse_header(Lines& lines, Packet& packet) {
    std::string_view line, rest;
    if (!lines.next(line) || line != magic) return false;
    if (!lines.next(line) || !after_keyword(line, "LEAGUE", rest) ||
        !good_name(rest, most_league_name)) {
        return false;
    }
    packet.league = std::string(rest);
    for (Address* address : {&packet.from, &packet.to}) {
        const std::string_view keyword = address == &packet.from ? "FROM" : "TO";
        if (!lines.next(line) || !after_keyword(line, keyword, rest)) return false;
        const auto parsed = parse_address(rest);
        if (!parsed) return false;
        *address = *parsed;
    }
    if (!lines.next(line) || !after_keyword(line, "KIND", rest)) return false;
    if (rest != "BOARD" && rest != "LEAGUE") return false;
    packet.kind = rest == "BOARD" ? Kind::board : Kind::league;
    if (!lines.next(line) || !after_keyword(line, "MONTH", rest) ||
        !whole_number(rest, packet.month) || !is_month(packet.month)) {
        return false;
    }
    return lines.next(line) && after_keyword(line, "SEQUENCE", rest) &&
           whole_number(rest, packet.sequence);
}

// The sender's address, read from its line before the signature is
// checked, only to find the key.
std::optional<Address> claimed_sender(std::string_view body) {
    // A valid header has FROM on its third line, so the search ends there. The address is unproven
    // until read_packet has checked the signature with its key.
    Lines lines(body);
    std::string_view line, rest;
    for (int i = 0; i < 3 && lines.next(line); ++i) {
        if (after_keyword(line, "FROM", rest)) return parse_address(rest);
    }
    return std::nullopt;
}

ReadResult refuse(std::string reason) {
    return ReadResult{std::nullopt, std::move(reason), std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

std::string shown_name(std::string_view name, std::size_t most) {
    std::string shown(name.substr(0, most));
    for (char& c : shown)
        if (!shown_byte(static_cast<unsigned char>(c))) c = '?';
    return shown;
}

std::string hmac_hex(std::string_view key, std::string_view bytes) {
    // The init, update and final calls take a key of any length, where libsodium's one-call form
    // expects exactly crypto_auth_hmacsha256_KEYBYTES.
    crypto_auth_hmacsha256_state state;
    unsigned char digest[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
    crypto_auth_hmacsha256_final(&state, digest);
    // sodium_bin2hex adds a terminating zero, hence the extra byte, which the returned string
    // leaves out.
    char hex[hex_digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return std::string(hex, hex_digest);
}

// Checks nothing itself: names and months must already meet the reader's rules, or read_packet
// refuses the result. A CR LF within a name would split its line in two; shown_name replaces such
// bytes.
std::string write_packet(const Packet& p, std::string_view key) {
    std::string body;
    body.reserve(64 + p.players.size() * 48);
    body += magic;
    body += "\r\nLEAGUE " + p.league;
    body += "\r\nFROM " + address_text(p.from);
    body += "\r\nTO " + address_text(p.to);
    body += p.kind == Kind::board ? "\r\nKIND BOARD" : "\r\nKIND LEAGUE";
    body += "\r\nMONTH " + month_text(p.month);
    body += "\r\nSEQUENCE " + std::to_string(p.sequence) + "\r\n";
    for (const BoardLine& b : p.boards) {
        body += "BOARD " + address_text(b.address) + " " + month_text(b.month) + " " +
                std::to_string(b.day) + " " + b.name + "\r\n";
    }
    for (const PlayerLine& player : p.players) {
        body += "PLAYER ";
        body += std::to_string(player.board + 1);
        body += ' ';
        body += money_text(player.money);
        body += ' ';
        body += player.name;
        body += "\r\n";
    }
    // The digest covers the body up to and including the CR LF before the HMAC line, the same
    // bytes read_packet cuts off as its body. The keyword itself is not signed.
    return body + std::string(signature_keyword) + hmac_hex(key, body) + "\r\n";
}

// ---------------------------------------------------------------------------
// Reading

ReadResult parse_packet_body(std::string_view body, std::size_t keep) {
    // The views in players point into body, which must therefore stay alive until kept_players has
    // copied the names.
    Packet packet;
    std::vector<PlayerView> players;
    Lines lines(body);
    if (!parse_header(lines, packet))
        return refuse("a bad header at line " + std::to_string(lines.number()));
    std::string_view line, rest;
    while (lines.next(line)) {
        // A BOARD line after the first PLAYER line matches neither branch and is refused, so the
        // players' board numbers are checked against the complete list.
        if (after_keyword(line, "BOARD", rest) && players.empty()) {
            // The count is tested before emplace_back adds an entry, so 10000 boards pass and the
            // next is refused. A line that fails leaves its half-filled entry behind, which goes
            // with the refused packet.
            if (packet.boards.size() >= 10000 || !parse_board(rest, packet.boards.emplace_back()))
                return refuse("a bad line " + std::to_string(lines.number()));
        } else if (after_keyword(line, "PLAYER", rest)) {
            if (!parse_player(rest, packet.boards.size(), players.emplace_back()))
                return refuse("a bad line " + std::to_string(lines.number()));
        } else {
            return refuse("a bad line " + std::to_string(lines.number()));
        }
    }
    if (packet.boards.empty()) return refuse("no board");
    packet.players = kept_players(players, keep);
    if (packet.kind == Kind::board && packet.boards.size() != 1)
        return refuse("more than one board");
    return ReadResult{std::move(packet), {}, std::nullopt};
}

ReadResult read_packet(std::string_view bytes, const KeyOf& key_of, std::size_t keep) {
    if (bytes.size() > most_packet_bytes) return refuse("too big");
    if (!bytes.starts_with(magic)) return refuse("not a league packet");
    // The signature is the last line, and nothing comes after it.
    const std::size_t tail = signature_keyword.size() + hex_digest + 2;
    // The tail is 5 + 64 + 2 = 71 bytes. The size test must come first, since the subtractions
    // would wrap around on shorter input. The byte before the tail must be a line feed, so that
    // HMAC begins a line of its own.
    if (bytes.size() < tail || !bytes.ends_with("\r\n") ||
        bytes.substr(bytes.size() - tail, signature_keyword.size()) != signature_keyword ||
        (bytes.size() > tail && bytes[bytes.size() - tail - 1] != '\n')) {
        return refuse("no signature");
    }
    const std::string_view body = bytes.substr(0, bytes.size() - tail);
    // The digits start 66 bytes from the end, 64 of them before the CR LF. hmac_hex writes lower
    // case, so a signature in capitals does not match.
    const std::string_view signature = bytes.substr(bytes.size() - hex_digest - 2, hex_digest);
    const auto sender = claimed_sender(body);
    if (!sender) return refuse("no sender");
    const auto key = key_of(*sender);
    // The body is parsed in the last branch alone, once key and signature hold. sodium_memcmp
    // takes the same time wherever the first difference lies, so its timing does not show how many
    // digits matched.
    ReadResult result;
    if (!key) {
        result = refuse("a sender outside the league (" + address_text(*sender) + ")");
    } else if (const std::string expected = hmac_hex(*key, body);
               sodium_memcmp(expected.data(), signature.data(), hex_digest) != 0) {
        result = refuse("a wrong key (the signature is not " + address_text(*sender) + "'s)");
    } else {
        result = parse_packet_body(body, keep);
        if (result.packet && !(result.packet->from == *sender)) result = refuse("a second sender");
    }
    // Refusals from the key check on name the claimed sender; the earlier returns have none to
    // name.
    if (!result.packet) result.sender = sender;
    return result;
}

}  // namespace league
