// The per-node configuration file.
#pragma once

#include <string_view>

namespace door {

// Every setting back to its default, then the file's keyword lines applied
// in order; a missing file ends the program with its message.
void read_config(std::string_view file_name);

}  // namespace door
