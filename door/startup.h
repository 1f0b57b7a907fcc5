// The single entry into the door runtime.
#pragma once

#include <string_view>

namespace door {

void door_startup(std::string_view config_file_name);

}  // namespace door
