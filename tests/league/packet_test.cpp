// The league's packets: what is written reads back the same, and the reader
// refuses every packet that the link's key did not sign or that is not well
// formed, whatever bytes it holds.
#include "league/packet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using league::Address;
using league::Kind;
using league::Packet;

// Sends packets through write_packet and read_packet and checks what comes back: a packet, or the
// reason for refusing it. sample() gives a valid packet for the tests to copy and alter. body_of()
// and signed_with() take a signature off and put a fresh one on, which separates faults in the
// content from faults in the signature. The reader looks up the key by the address the packet says
// it is from, so the hub and the member have different keys here.
const Address hub{2, 5020, 1, 0};
const Address member{2, 5020, 2, 0};
constexpr const char* key = "member-one-key";

// Gives read_packet its lookup from sender to key. nullopt means the address is not in the league,
// which the reader reports differently from a wrong key. The lambda captures nothing, so it can
// outlive this call.
league::KeyOf keys() {
    return [](const Address& from) -> std::optional<std::string> {
        if (from == member) return std::string(key);
        if (from == hub) return std::string("the-hub-key");
        return std::nullopt;
    };
}

// The moneys include one that binary holds exactly (1234.5) and one that it cannot (0.1). The
// sequence 13474328752 is above 4294967295, so a 32-bit field would lose part of it. Each player's
// board is an index from 0 into boards, which the packet's text writes as 1.
Packet sample() {
    Packet p;
    p.league = "Test League";
    p.from = member;
    p.to = hub;
    p.kind = Kind::board;
    p.month = 202612;
    p.sequence = 13474328752;
    p.boards.push_back({member, 202612, 155952, "Member One"});
    p.players.push_back({0, 1234.5, "Joe Player"});
    p.players.push_back({0, 0.1, "Ann Other"});
    p.players.push_back({0, 1e12, "Rich Guy"});
    return p;
}

// The signed part of a packet, to be changed and signed again.
std::string body_of(const std::string& packet) {
    // The last "HMAC " is the signature line even if a name held the same letters, since only hex
    // digits follow it. The CRLF before it stays in the body.
    return packet.substr(0, packet.rfind("HMAC "));
}

// The HMAC covers the body with its final CRLF, but not the signature line itself.
std::string signed_with(const std::string& body, const std::string& with) {
    return body + "HMAC " + league::hmac_hex(with, body) + "\r\n";
}

// A failed ASSERT on a size leaves this helper, not the calling test, before an index could run
// past the end of b. Moneys are compared without a tolerance, so the text has to bring back the
// very same double.
void expect_same(const Packet& a, const Packet& b) {
    EXPECT_EQ(a.league, b.league);
    EXPECT_EQ(a.from, b.from);
    EXPECT_EQ(a.to, b.to);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.month, b.month);
    EXPECT_EQ(a.sequence, b.sequence);
    ASSERT_EQ(a.boards.size(), b.boards.size());
    for (std::size_t i = 0; i < a.boards.size(); ++i) {
        EXPECT_EQ(a.boards[i].address, b.boards[i].address);
        EXPECT_EQ(a.boards[i].month, b.boards[i].month);
        EXPECT_EQ(a.boards[i].day, b.boards[i].day);
        EXPECT_EQ(a.boards[i].name, b.boards[i].name);
    }
    ASSERT_EQ(a.players.size(), b.players.size());
    for (std::size_t i = 0; i < a.players.size(); ++i) {
        EXPECT_EQ(a.players[i].board, b.players[i].board);
        EXPECT_EQ(a.players[i].money, b.players[i].money);
        EXPECT_EQ(a.players[i].name, b.players[i].name);
    }
}

TEST(LeaguePacket, ReadsBackWhatWasWrittenMoneyExactly) {
    // The variable does not get in the way of league::write_packet below, because a name before ::
    // is looked up only among namespaces, types and templates.
    Packet league = sample();
    league.kind = Kind::league;
    league.from = hub;
    league.to = member;
    league.boards.push_back({hub, 202611, 155900, "Hub Board"});
    // 3.0 / 7.0 needs many digits: written with too few, it would read back as a neighbouring
    // double. Index 1 ties this player to the second board.
    league.players.push_back({1, 3.0 / 7.0, "Third Of Seven"});
    for (const Packet& p : {sample(), league}) {
        const std::string bytes = league::write_packet(p, p.from == hub ? "the-hub-key" : key);
        const league::ReadResult read = league::read_packet(bytes, keys());
        ASSERT_TRUE(read.packet) << read.refused;
        expect_same(*read.packet, p);
    }
}

// Any one byte changed anywhere, the signature included, is refused.
TEST(LeaguePacket, EveryChangedByteIsRefused) {
    const std::string bytes = league::write_packet(sample(), key);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        // Flipping the lowest bit changes any byte, '0' to '1' for instance. It never just
        // switches a letter between upper and lower case, which a reader of hex digits could take
        // as equal.
        changed[i] = static_cast<char>(changed[i] ^ 0x01);
        EXPECT_FALSE(league::read_packet(changed, keys()).packet) << "byte " << i;
    }
    EXPECT_FALSE(league::read_packet(bytes.substr(0, bytes.size() - 1), keys()).packet);
    EXPECT_FALSE(league::read_packet(bytes + "x", keys()).packet);
    EXPECT_FALSE(league::read_packet("", keys()).packet);
}

TEST(LeaguePacket, AWrongKeyOrASenderOutsideTheLeagueIsRefusedWithItsReason) {
    const league::ReadResult forged =
        league::read_packet(league::write_packet(sample(), "not-the-key"), keys());
    EXPECT_FALSE(forged.packet);
    EXPECT_NE(forged.refused.find("wrong key"), std::string::npos) << forged.refused;
    // The sender is filled in even on refusal. It is the address the packet claims, which the
    // failed signature leaves unproved.
    EXPECT_EQ(forged.sender, member);

    Packet stranger = sample();
    stranger.from = {3, 1, 1, 0};
    const league::ReadResult outside =
        league::read_packet(league::write_packet(stranger, key), keys());
    EXPECT_FALSE(outside.packet);
    EXPECT_NE(outside.refused.find("outside the league (3:1/1)"), std::string::npos)
        << outside.refused;

    // Signed by the hub's key while it says it comes from the member.
    const league::ReadResult borrowed =
        league::read_packet(league::write_packet(sample(), "the-hub-key"), keys());
    EXPECT_FALSE(borrowed.packet);
}

// Bodies signed with the right key, and still not packets.
TEST(LeaguePacket, ABadLineIsRefusedEvenWhenSigned) {
    const std::string good = body_of(league::write_packet(sample(), key));
    // Changes the first match in a fresh copy of the good body. If the text is not there the check
    // fails, and replace then throws out_of_range for npos, so no case can slip through unaltered.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string body = good;
        const std::size_t at = body.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return body.replace(at, from.size(), to);
    };
    // Board numbers in the text start at 1, so with one board both PLAYER 2 and PLAYER 0 point at
    // nothing, as does PLAYER 1 once the BOARD line is gone. 1e300 is a finite number and still
    // refused, while the sample's 1e12 is accepted. A month is year times 100 plus month, which
    // makes 202613 a thirteenth month.
    const std::string cases[] = {
        replaced("Joe Player", "Joe\x1b[2JPlayer"),  // a control sequence in a name
        replaced("Joe Player", std::string(33, 'J')),
        replaced("Joe Player", ""),
        replaced("1234.5", "inf"),
        replaced("1234.5", "nan"),
        replaced("1234.5", "1e300"),
        replaced("1234.5", "12x"),
        replaced("PLAYER 1 1234.5", "PLAYER 2 1234.5"),
        replaced("PLAYER 1 1234.5", "PLAYER 0 1234.5"),
        replaced("MONTH 202612", "MONTH 202613"),
        replaced("SEQUENCE 13474328752", "SEQUENCE -1"),
        replaced("KIND BOARD", "KIND OTHER"),
        replaced("Member One\r\n", "Member One\r\nBOARD 2:5020/3 202612 1 Two\r\n"),
        replaced("PLAYER 1 1234.5 Joe Player\r\n",
                 "PLAYER 1 1234.5 Joe Player\r\nBOARD 2:5020/2 202612 1 X\r\n"),
        replaced("PLAYER 1 0.1", "PLAYING 1 0.1"),
        replaced("PLAYER 1 0.1 Ann Other\r\n", "PLAYER 1 0.1 Ann Other\r\n\r\n"),
        replaced("FLIPSTAKES LEAGUE 1", "FLIPSTAKES LEAGUE 2"),
        replaced("FROM 2:5020/2\r\nTO", "TO"),
        replaced("BOARD 2:5020/2 202612 155952 Member One\r\n", ""),
    };
    for (const std::string& body : cases) {
        // Each altered body gets a valid signature, so the refusal has to come from the content.
        const league::ReadResult read = league::read_packet(signed_with(body, key), keys());
        EXPECT_FALSE(read.packet) << body;
        EXPECT_FALSE(read.refused.empty());
    }
    // The unaltered body, signed by the same helper, is accepted. Without this, a mistake in
    // signed_with would make the cases above pass for the wrong reason.
    EXPECT_TRUE(league::read_packet(signed_with(good, key), keys()).packet);
}

TEST(LeaguePacket, NamesKeepToTheBytesAScreenShows) {
    // Control bytes turn into '?' one for one, and the harmless rest of the sequence, "[31m",
    // stays. Bytes from 0x80 up are kept though 0x7f is not, and a name that is too long is cut,
    // where the packet reader refuses it.
    EXPECT_EQ(league::shown_name("Joe\x1b[31m\x07", 32), "Joe?[31m?");
    EXPECT_EQ(league::shown_name("\x7f\x80\xfe", 32), "?\x80\xfe");
    EXPECT_EQ(league::shown_name(std::string(40, 'a'), 32), std::string(32, 'a'));
}

}  // namespace
