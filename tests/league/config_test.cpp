// LEAGUE.CFG: a hub's and a member's, and the errors that tell a sysop
// which line to mend.
#include "league/config.h"

#include <gtest/gtest.h>

#include "tests/support/test_pc.h"

namespace {

// Runs LEAGUE.CFG texts through parse_config and checks the ConfigResult, which carries a config
// on success and an error text on failure. A hub's text and a member's text have to give the
// expected fields, and a table of faulty texts has to give no config and the right error. The
// member's text serves again as a file on disk for read_config. The hub's text also varies its
// form: CRLF line ends, one keyword in lower case and a slash after one directory.
constexpr const char* hub_config =
    "; the league's hub\r\n"
    "LEAGUE Test League\r\n"
    "ADDRESS 2:5020/1\r\n"
    "BBSNAME The Hub\r\n"
    "member 2:5020/1 hubhubhubkey The Hub\r\n"
    "MEMBER 2:5020/2.3 member-one-key Member One BBS\r\n"
    "INBOUND /var/spool/binkd/inbound/\r\n"
    "OUTBOUND /var/spool/binkd/outbound\r\n";

// Plain LF line ends, an indented comment and an empty line have to read as well as the hub's CRLF
// text does.
constexpr const char* member_config =
    "LEAGUE Test League\n"
    "ADDRESS 2:5020/2.3\n"
    "BBSNAME Member One BBS\n"
    " ; a comment\n"
    "\n"
    "HUB 2:5020/1 member-one-key\n"
    "INBOUND /in\n"
    "OUTBOUND /out\n";

TEST(LeagueConfig, ReadsAHubsAndAMembers) {
    const league::ConfigResult hub = league::parse_config(hub_config, "LEAGUE.CFG");
    // ASSERT ends the test here if parsing failed, since the lines below reach through config.
    ASSERT_TRUE(hub.config) << hub.error;
    EXPECT_TRUE(hub.config->is_hub());
    EXPECT_EQ(hub.config->league, "Test League");
    EXPECT_EQ(hub.config->bbs_name, "The Hub");
    ASSERT_EQ(hub.config->members.size(), 2u);
    // The number after the dot becomes the fourth field. An address without a dot, such as
    // 2:5020/1, gets 0 there, as the member's hub address shows below.
    EXPECT_EQ(hub.config->members[1].address, (league::Address{2, 5020, 2, 3}));
    EXPECT_EQ(hub.config->members[1].key, "member-one-key");
    EXPECT_EQ(hub.config->members[1].name, "Member One BBS");
    // The slash that ends the INBOUND line is dropped, so both directories come out in the same
    // form.
    EXPECT_EQ(hub.config->inbound, "/var/spool/binkd/inbound");
    EXPECT_EQ(hub.config->outbound, "/var/spool/binkd/outbound");

    const league::ConfigResult member = league::parse_config(member_config, "LEAGUE.CFG");
    ASSERT_TRUE(member.config) << member.error;
    EXPECT_FALSE(member.config->is_hub());
    EXPECT_EQ(member.config->hub->address, (league::Address{2, 5020, 1, 0}));
    EXPECT_EQ(member.config->hub->key, "member-one-key");
}

TEST(LeagueConfig, AnErrorNamesItsLine) {
    struct Case {
        std::string text;
        const char* error;
    };
    const std::string start = "LEAGUE L\nADDRESS 2:1/2\nBBSNAME B\nINBOUND /i\nOUTBOUND /o\n";
    const Case cases[] = {
        {start + "HUB 2:1/1\n", "LEAGUE.CFG line 6: HUB needs the address, then the link's key"},
        {start + "HUB 2:1/1 short\n",
         "LEAGUE.CFG line 6: HUB needs the address, then the link's key"},
        {start + "HUB 2:1 longenoughkey\n", "LEAGUE.CFG line 6: HUB needs a network address"},
        {start + "HUB 2:1/1 longenoughkey more\n",
         "LEAGUE.CFG line 6: HUB needs the address and the key only"},
        {"LEAGUE L\nADDRESS two\n", "LEAGUE.CFG line 2: ADDRESS needs a network address"},
        {"LEAGUE\n", "LEAGUE.CFG line 1: LEAGUE needs a name"},
        {"BBSNAME A\x1b[2J\n", "LEAGUE.CFG line 1: BBSNAME needs a name"},
        {"; fine\nMEMBERS 2:1/1 k\n", "LEAGUE.CFG line 2: no keyword MEMBERS is known"},
        {start + "MEMBER 2:1/2 longenoughkey\n",
         "LEAGUE.CFG line 6: MEMBER needs the address, the link's key, then the board's name"},
        {start, "LEAGUE.CFG: neither a HUB line"},
        {start + "MEMBER 2:1/3 longenoughkey Other\n",
         "LEAGUE.CFG: no MEMBER line for the hub itself (2:1/2)"},
        {start + "MEMBER 2:1/2 longenoughkey Me\nMEMBER 2:1/2 longenoughkey Me\n",
         "LEAGUE.CFG: two MEMBER lines for 2:1/2"},
        {start + "HUB 2:1/1 longenoughkey\nMEMBER 2:1/2 longenoughkey Me\n",
         "LEAGUE.CFG: both HUB and MEMBER lines"},
        {start + "HUB 2:1/2 longenoughkey\n", "LEAGUE.CFG: HUB names this BBS's own address"},
        {"ADDRESS 2:1/2\nBBSNAME B\nHUB 2:1/1 longenoughkey\n", "LEAGUE.CFG: no LEAGUE line"},
        {"LEAGUE L\nADDRESS 2:1/2\nBBSNAME B\nHUB 2:1/1 longenoughkey\nOUTBOUND /o\n",
         "LEAGUE.CFG: no INBOUND line"},
    };
    for (const Case& c : cases) {
        const league::ConfigResult read = league::parse_config(c.text, "LEAGUE.CFG");
        EXPECT_FALSE(read.config) << c.text;
        // rfind from position 0 can match only at the start, so this compares a prefix: the
        // expected text may stop before the message does.
        EXPECT_EQ(read.error.rfind(c.error, 0), 0u) << read.error;
    }
}

TEST(LeagueConfig, AMissingFileSaysWhereItBelongs) {
    testpc::TestPc pc;
    // This read has to come before put_file to meet the missing file. The file is then put under
    // its lower-case name and has to be found all the same.
    league::ConfigResult read = league::read_config();
    EXPECT_FALSE(read.config);
    EXPECT_EQ(read.error.rfind("LEAGUE.CFG not found", 0), 0u) << read.error;
    pc.put_file("league.cfg", member_config);
    read = league::read_config();
    EXPECT_TRUE(read.config) << read.error;
}

}  // namespace
