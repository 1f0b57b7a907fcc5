// The telnet layer both ways. Any bytes as a client's: the caller's bytes
// that come out are never more than went in, the answers are whole option
// commands, and the option talk with a client that answers the same way
// comes to rest. The same bytes as the door's output: on the wire every
// IAC is doubled, and a client reading the wire gets every byte back (its
// Enter, CR LF or CR NUL, as one CR) and nothing to answer.
#include "pc/com/telnet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr std::uint8_t iac = 255, will = 251, dont = 254;

struct Decoded {
    std::string keys, replies;
};

Decoded decode(pc::Telnet& telnet, std::string_view wire) {
    Decoded d;
    for (const char byte : wire) telnet.decode(static_cast<std::uint8_t>(byte), d.keys, d.replies);
    return d;
}

// Answers are IAC, a verb of the option talk and the option, nothing else.
void check_answers(std::string_view replies) {
    if (replies.size() % 3 != 0) std::abort();
    for (std::size_t i = 0; i < replies.size(); i += 3) {
        const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
        if (static_cast<std::uint8_t>(replies[i]) != iac || verb < will || verb > dont)
            std::abort();
    }
}

// The door and a client like it answer each other until neither has more
// to say. Each answer usually settles an option; a client that asked for an
// option and its opposite before hearing back makes the two toggle it,
// until the door's answers about that option run out (pc/com/telnet.h), so
// the talk always ends within a bounded number of rounds.
void check_talk_settles(pc::Telnet& door, std::string replies) {
    pc::Telnet client;
    for (int round = 0; !replies.empty(); ++round) {
        if (round == 40) std::abort();
        const Decoded by_client = decode(client, replies);
        check_answers(by_client.replies);
        if (!by_client.keys.empty()) std::abort();
        const Decoded by_door = decode(door, by_client.replies);
        check_answers(by_door.replies);
        if (!by_door.keys.empty()) std::abort();
        replies = by_door.replies;
    }
}

// What the client reads from bytes the door sent: the same bytes, except
// that a NUL or LF right after a CR goes with it.
std::string as_client_reads(std::string_view sent) {
    std::string keys;
    bool after_cr = false;
    for (const char byte : sent) {
        if (!(after_cr && (byte == '\0' || byte == '\n'))) {
            keys += byte;
            after_cr = byte == '\r';
        } else {
            after_cr = false;
        }
    }
    return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    pc::Telnet door;
    const Decoded from_client = decode(door, bytes);
    if (from_client.keys.size() > bytes.size()) std::abort();
    check_answers(from_client.replies);
    // The answers meet the door reading plain data again, unless the bytes
    // ended inside a command (a copy of the door, shown one byte, tells).
    pc::Telnet probe = door;
    if (decode(probe, "x").keys == "x") check_talk_settles(door, from_client.replies);

    std::string wire;
    for (const char byte : bytes) pc::Telnet::encode(static_cast<std::uint8_t>(byte), wire);
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<std::uint8_t>(wire[i]) != iac) continue;
        if (i + 1 == wire.size() || static_cast<std::uint8_t>(wire[i + 1]) != iac) std::abort();
        ++i;
    }
    pc::Telnet client;
    const Decoded at_client = decode(client, wire);
    if (!at_client.replies.empty() || at_client.keys != as_client_reads(bytes)) std::abort();
    return 0;
}
