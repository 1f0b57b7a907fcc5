// The drop files that BBS packages leave for a door: the caller's name,
// time, line speed and terminal.
#pragma once

namespace door {

// Runs the reader for the configured BBS type (bbs_type) and fills the
// caller fields from its drop file.
void read_drop_file();

}  // namespace door
