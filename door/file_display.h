// Showing a text or ANSI file page by page with a More prompt.
#pragma once

#include <string_view>

namespace door {

void show_file(std::string_view file_name);

}  // namespace door
