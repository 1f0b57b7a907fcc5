#include "tests/support/environment.h"

#include <stdlib.h>
#include <windows.h>

namespace testpc {

// Both the C run-time's copy (getenv) and the process's own (what
// GetEnvironmentVariable and a child program see).
void set_environment(const std::string& name, const std::string& value) {
    ::_putenv_s(name.c_str(), value.c_str());
    ::SetEnvironmentVariableA(name.c_str(), value.c_str());
}

void unset_environment(const std::string& name) {
    ::_putenv_s(name.c_str(), "");
    ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

}  // namespace testpc
