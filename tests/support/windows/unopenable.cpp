#include "tests/support/unopenable.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace testpc {

// A file held open, sharing nothing but its deletion, until the test
// program ends: every other open is refused, and the scratch folder can
// still be removed.
void put_unopenable(const std::string& name) {
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot make " << name;
}

}  // namespace testpc
