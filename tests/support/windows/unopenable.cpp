#include "tests/support/unopenable.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace testpc {

// A new file held open, sharing nothing: every other open is refused.
UnopenableFile::UnopenableFile(const std::string& name) {
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ADD_FAILURE() << "cannot make " << name;
        return;
    }
    held_ = reinterpret_cast<std::intptr_t>(file);
}

UnopenableFile::~UnopenableFile() {
    if (held_ != -1) ::CloseHandle(reinterpret_cast<HANDLE>(held_));
}

}  // namespace testpc
