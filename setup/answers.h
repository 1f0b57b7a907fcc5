// One node's answers to the setup program's questions, and the BBS packages
// the door can be set up for.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/fixed_string.h"

namespace setup {

// What the sysop answered for one node. Every node starts from these
// defaults, not from the node before.
struct SetupAnswers {
    std::int16_t bbs_choice = 1;          // a row of bbs_choices
    common::FixedString<50> bbs_file;     // the drop file, path and name, as typed
    std::int16_t com_port = 1;            // 1-4
    std::int16_t comm_routines = 2;       // 1 the door's own serial routines, 2 a FOSSIL
    std::uint16_t locked_baud = 0;        // 0 when the rate is not locked
    common::FixedString<30> bbs_name;     // as typed
    common::FixedString<15> sysop_first;  // proper-cased
    common::FixedString<15> sysop_last;   // proper-cased
    std::int16_t line_mode = 2;           // 1 EGA 43 / VGA 50 lines, 2 25 lines
};

// A BBS package as the setup program shows it and as the configuration
// names it (the word after BBSTYPE).
struct BbsChoice {
    std::string_view menu_line;
    std::string_view example;
    std::string_view summary_label;  // 10 characters, blanks included
    std::string_view type_word;
};

// By bbs_choice, 0 to 9.
inline constexpr BbsChoice bbs_choices[10] = {
    {"0 = GT POWER", "Example: E:\\GT\\GTUSER.BBS", "(GT-POWER)", "GT"},
    {"1 = QuickBBS/Remote Access", "Example: E:\\RA\\DORINFO1.DEF", "(QUICK/RA)", "QUICK"},
    {"2 = RRBS-PC", "Example: E:\\RBBS\\DORINFO1.DEF", "(RBBS-PC) ", "RBBS"},
    {"3 = PCBoard 14.x", "Example: E:\\PCB\\PCBOARD.SYS", "(PCB14)   ", "PCB14"},
    {"4 = PCBoard 12.x", "Example: E:\\PCB\\PCBOARD.SYS", "(PCB12)   ", "PCB12"},
    {"5 = WWIV", "Example: E:\\WWIV\\CHAIN.TXT", "(WWIV)    ", "WWIV"},
    {"6 = GAP", "Example: E:\\GAP\\DOOR.SYS", "(GAP)     ", "GAP"},
    {"7 = SPITFIRE", "Example: E:\\SF\\SFDOORS.DAT", "(SPITFIRE)", "SPITFIRE"},
    {"8 = WILDCAT", "Example: E:\\WILDCAT\\CALLINFO.BBS", "(WILDCAT) ", "WILDCAT"},
    {"9 = PHOENIX", "Example: E:\\PHOENIX\\INFO.BBS", "(PHOENIX) ", "PHOENIX"},
};

// The row of a choice; one outside 0-9 (which the questions never give)
// is taken as the default.
inline const BbsChoice& bbs_choice_of(std::int16_t choice) {
    return bbs_choices[choice >= 0 && choice <= 9 ? choice : 1];
}

}  // namespace setup
