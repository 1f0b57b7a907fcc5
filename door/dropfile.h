// The drop files that BBS packages leave for a door: the caller's name,
// time, line speed and terminal.
#pragma once

namespace door {

// Runs the reader for the configured BBS type (bbs_type) and fills the
// caller fields from its drop file. A type without a reader reads nothing.
void read_drop_file();

// One reader per text drop file, each on the file named by bbs_file (the
// GT-Power reader looks in the GTPATH folder first). Each fills the caller
// fields its file carries, or writes its message and ends the program with
// exit code 0 when the file is missing or cannot be opened. A line missing
// at the end of a file reads as empty.
void read_dorinfo();   // DORINFOx.DEF; node from the first parameter
void read_wwiv();      // CHAIN.TXT
void read_phoenix();   // INFO.BBS
void read_wildcat();   // CALLINFO.BBS
void read_gap();       // DOOR.SYS
void read_spitfire();  // SFDOORS.DAT
void read_gt_power();  // GTUSER.BBS
// DOOR32.SYS: the caller, and the line on the handle the BBS passed down
// (com_device), or a local call.
void read_door32();

}  // namespace door
