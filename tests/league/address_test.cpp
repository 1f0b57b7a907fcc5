// Network addresses and the outbound's flow files: where the mailer looks
// for what to send to a node, a point, a node of another zone.
#include "league/address.h"

#include <gtest/gtest.h>

namespace {

using league::Address;

// A text passes only when it is an address from its first character to its last, so a leading
// space or the x in 1x is refused. The part after @ is accepted and dropped, and a missing point
// is read as point 0.
TEST(LeagueAddress, ParsesNodesAndPointsAndRefusesTheRest) {
    struct Case {
        const char* text;
        std::optional<Address> address;
    };
    const Case cases[] = {
        {"2:5020/1", Address{2, 5020, 1, 0}},
        {"1:234/56.7", Address{1, 234, 56, 7}},
        {"2:5020/1@fidonet", Address{2, 5020, 1, 0}},
        {"32767:32767/32767.32767", Address{32767, 32767, 32767, 32767}},
        {"0:1/2", std::nullopt},
        {"2:5020", std::nullopt},
        {"2:5020/", std::nullopt},
        {"2:5020/1.", std::nullopt},
        {"2:5020/1x", std::nullopt},
        {"2:-1/1", std::nullopt},
        {"2:32768/1", std::nullopt},
        {" 2:5020/1", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(league::parse_address(c.text), c.address) << c.text;
        // The round trip compares addresses and not texts, because 2:5020/1@fidonet comes back
        // from address_text as 2:5020/1.
        if (c.address) {
            EXPECT_EQ(league::parse_address(league::address_text(*c.address)), c.address);
        }
    }
    EXPECT_EQ(league::address_text({2, 5020, 1, 0}), "2:5020/1");
    EXPECT_EQ(league::address_text({1, 234, 56, 7}), "1:234/56.7");
}

TEST(LeagueAddress, FlowFilesAreWhereBinkleyStyleMailersLook) {
    struct Case {
        Address to;
        const char* flow;
        const char* busy;
    };
    // The names are hexadecimal: net 5020 is 139c and node 1 is 0001, which gives 139c0001. A
    // point moves the file into a .pnt folder named after its node. Zone 2 is passed below as the
    // home zone, so other zones add their own three-digit suffix, as 300 gives .12c.
    const Case cases[] = {
        {{2, 5020, 1, 0}, "/out/139c0001.flo", "/out/139c0001.bsy"},
        {{2, 0x1234, 0xabc, 0}, "/out/12340abc.flo", "/out/12340abc.bsy"},
        {{2, 5020, 1, 5}, "/out/139c0001.pnt/00000005.flo", "/out/139c0001.pnt/00000005.bsy"},
        {{1, 234, 56, 0}, "/out.001/00ea0038.flo", "/out.001/00ea0038.bsy"},
        {{300, 1, 2, 3},
         "/out.12c/00010002.pnt/00000003.flo",
         "/out.12c/00010002.pnt/00000003.bsy"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(league::flow_file("/out", 2, c.to), c.flow) << league::address_text(c.to);
        EXPECT_EQ(league::busy_file("/out", 2, c.to), c.busy) << league::address_text(c.to);
    }
    // The folder alone depends on the zone, so net 234 and node 56 leave no trace in it.
    EXPECT_EQ(league::flow_folder("/out", 2, {1, 234, 56, 0}), "/out.001");
    EXPECT_EQ(league::send_and_delete_line("/var/spool/a.fsl"), "^/var/spool/a.fsl");
}

}  // namespace
