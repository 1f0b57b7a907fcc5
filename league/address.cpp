/*
 * Turns a written network address into numbers and back, and derives from it the paths used in a
 * mailer's outbound. Parsing works on one view that shrinks from the front: a number is taken,
 * then its separator, and the first mismatch ends it with no address. The flow file and its busy
 * flag share one stem, so they lie side by side and differ only in extension.
 */
#include "league/address.h"

#include <charconv>
#include <cstdio>

namespace league {

namespace {

// 32767 is 7fff, so a net or node fits the four hex digits it gets in a file name.
constexpr int most_number = 32767;

// A number of the address up to the next of the stop bytes (or the end),
// taken off the front of the text.
std::optional<int> take_number(std::string_view& text, std::string_view stops) {
    const std::size_t end = std::min(text.find_first_of(stops), text.size());
    const std::string_view digits = text.substr(0, end);
    // Starts below zero, so a parse that sets nothing cannot pass as 0. The parse must also end
    // where the digits end: "46x" is refused, not read as 46.
    int value = -1;
    const auto [rest, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || rest != digits.data() + digits.size() ||
        value < 0 || value > most_number) {
        return std::nullopt;
    }
    // The stop byte stays in the text for take to check.
    text.remove_prefix(end);
    return value;
}

bool take(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

// The width is a minimum: 280 in four digits gives 0118, and a longer number is not cut.
std::string hex(int value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, static_cast<unsigned>(value));
    return text;
}

// The flow file's name without its extension, in the folder it lives in.
std::string flow_stem(std::string_view outbound, int default_zone, const Address& to) {
    const std::string node = hex(to.net, 4) + hex(to.node, 4);
    const std::string folder = flow_folder(outbound, default_zone, to);
    if (to.point == 0) return folder + "/" + node;
    return folder + "/" + hex(to.point, 8);
}

}  // namespace

std::optional<Address> parse_address(std::string_view text) {
    text = text.substr(0, text.find('@'));
    Address address;
    const auto zone = take_number(text, ":");
    if (!zone || *zone == 0 || !take(text, ':')) return std::nullopt;
    const auto net = take_number(text, "/");
    if (!net || !take(text, '/')) return std::nullopt;
    const auto node = take_number(text, ".");
    if (!node) return std::nullopt;
    address = Address{*zone, *net, *node, 0};
    if (take(text, '.')) {
        // With no stop bytes the number must fill the rest, so "2:280/464." fails on an empty
        // point.
        const auto point = take_number(text, "");
        if (!point) return std::nullopt;
        address.point = *point;
    }
    if (!text.empty()) return std::nullopt;
    return address;
}

std::string address_text(const Address& a) {
    std::string text =
        std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
    if (a.point != 0) text += "." + std::to_string(a.point);
    return text;
}

std::string flow_folder(std::string_view outbound, int default_zone, const Address& to) {
    std::string folder(outbound);
    // From default zone 1, 2:280/464.1 gives the folder outb.002/011801d0.pnt, and flow_stem adds
    // 00000001 to it.
    if (to.zone != default_zone) folder += "." + hex(to.zone, 3);
    if (to.point != 0) folder += "/" + hex(to.net, 4) + hex(to.node, 4) + ".pnt";
    return folder;
}

std::string flow_file(std::string_view outbound, int default_zone, const Address& to) {
    return flow_stem(outbound, default_zone, to) + ".flo";
}

std::string busy_file(std::string_view outbound, int default_zone, const Address& to) {
    return flow_stem(outbound, default_zone, to) + ".bsy";
}

std::string send_and_delete_line(std::string_view full_path) {
    return "^" + std::string(full_path);
}

}  // namespace league
