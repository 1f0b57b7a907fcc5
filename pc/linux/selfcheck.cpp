// The self-check's Linux side: files opened by their path, and the running
// program found through /proc.
#include "pc/selfcheck.h"

#include <cstdio>

#include "pc/selfcheck_system.h"

namespace pc {

std::FILE* selfcheck_system::open(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

bool self_check() {
    return file_check_ok("/proc/self/exe");
}

}  // namespace pc
