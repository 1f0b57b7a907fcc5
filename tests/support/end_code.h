// The end of a program caught, as a test sees it.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "pc/dos.h"

namespace testpc {

// Runs code that must end the program and gives back the exit code; code
// that returns instead fails the test (and gives -1).
inline int end_code(const std::function<void()>& code) {
    try {
        code();
    } catch (const pc::ProgramEnd& end) {
        return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
}

}  // namespace testpc
