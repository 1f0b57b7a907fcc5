// What a viewer sends and the keystrokes the door takes from it: the
// cases both systems' viewer sockets are held to.
#pragma once

#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace testpc {

struct ViewerKeyCase {
    const char* what;
    std::string sent;
    std::vector<pc::Keystroke> typed;
};

inline std::vector<ViewerKeyCase> viewer_key_cases() {
    return {
        {"a letter and Enter", std::string("Ka\x1eK\r\x1c"), {{'a', 0x1E}, {'\r', 0x1C}}},
        {"an extended key", std::string("K\0\x48", 3), {{0, 0x48}}},
        {"a group that is no keystroke", std::string("XabKb\x30"), {{'b', 0x30}}},
        // ASCII 0 with scan code 0 would read as a lone 0: the door would
        // take the next key for the second half of an extended key.
        {"ASCII 0 and scan code 0", std::string("K\0\0Ka\x1e", 6), {{'a', 0x1E}}},
        {"half a group", std::string("Kc"), {}},
    };
}

// The letters a to z as the viewer sends them: more keys than the
// keyboard buffer holds.
inline std::string viewer_alphabet() {
    std::string sent;
    for (char c = 'a'; c <= 'z'; ++c) sent += {'K', c, static_cast<char>(pc::scan::of_letter(c))};
    return sent;
}

inline std::vector<pc::Keystroke> typed_keys() {
    std::vector<pc::Keystroke> keys;
    while (pc::keyboard.waiting() > 0) keys.push_back(pc::keyboard.read_keystroke());
    return keys;
}

}  // namespace testpc
