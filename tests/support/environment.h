// The process's environment changed for a test, as a BBS sets it before
// it starts the door (GTPATH, COMSPEC). The system side lives in
// linux/environment.cpp and windows/environment.cpp.
#pragma once

#include <string>

namespace testpc {

void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

}  // namespace testpc
