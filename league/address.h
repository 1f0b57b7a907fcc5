// Network addresses of the FidoNet technology (zone:net/node, a point as
// zone:net/node.point) and where a BinkleyTerm-style outbound keeps the
// flow file of each: NNNNnnnn.flo in the zone's folder, a point's in the
// node's NNNNnnnn.pnt folder, another zone's in the outbound's twin with
// the zone as its extension (outb.ZZZ).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace league {

struct Address {
    int zone = 0, net = 0, node = 0, point = 0;
    bool operator==(const Address&) const = default;
};

// "2:280/464" or "2:280/464.1"; a domain after "@" is passed over. Each
// number in 0..32767, the zone from 1.
std::optional<Address> parse_address(std::string_view text);
// The address as it is written, ".0" of a node left out.
std::string address_text(const Address& address);

// The folder of an outbound that holds the address's flow file, and the
// flow file's and its busy flag's names, each from the outbound's name
// (the folder of the default zone, without a "/" at its end).
std::string flow_folder(std::string_view outbound, int default_zone, const Address& to);
std::string flow_file(std::string_view outbound, int default_zone, const Address& to);
std::string busy_file(std::string_view outbound, int default_zone, const Address& to);

// The flow file's line that sends the file and has the mailer delete it
// once it is sent.
std::string send_and_delete_line(std::string_view full_path);

}  // namespace league
