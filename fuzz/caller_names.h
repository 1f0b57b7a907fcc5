// What every drop-file reader must leave in the caller's name, whatever the
// file held: no control byte (0 to 31, 127), since the name reaches other
// callers' terminals through the player file and the bulletin.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "fuzz/file_input.h"

namespace fuzzing {

inline void check_caller_names() {
    for (std::string_view name : {door::state.user_first.view(), door::state.user_last.view()}) {
        for (char c : name) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (byte < 32 || byte == 127) fail("a control byte in the caller's name");
        }
    }
}

}  // namespace fuzzing
