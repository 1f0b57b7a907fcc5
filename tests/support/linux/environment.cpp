/*
 * Sets or removes one variable in the test's own process, overwriting any value already there.
 */
#include "tests/support/environment.h"

#include <stdlib.h>

namespace testpc {

void set_environment(const std::string& name, const std::string& value) {
    ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) {
    ::unsetenv(name.c_str());
}

}  // namespace testpc
