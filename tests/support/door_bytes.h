// What a caller may receive from the door: its own bytes only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>

namespace testpc {

// The door's ANSI sequences are CSI with numbers (no private modes, no
// character set or keypad switches, as the ncurses of a console taking the
// terminal would send), and none of its messages for the sysop alone, nor a
// diagnostic of the program, reach the caller. An Escape echoed in a chat
// is the one escape of another kind, counted by the caller.
inline void expect_only_door_bytes(const std::string& bytes, long escapes_echoed = 0) {
    static const std::regex sequence("\x1b\\[[0-9;]*[ABCDHJKfmsu]");
    const std::string rest = std::regex_replace(bytes, sequence, "");
    EXPECT_EQ(std::count(rest.begin(), rest.end(), '\x1b'), escapes_echoed)
        << "an escape that is not the door's: "
        << rest.substr(std::min(rest.find('\x1b'), rest.size()), 16);
    for (const char* foreign :
         {"flipstk:", "Fossil", "De-Initializing", "Runtime error", "Carrier Lost"})
        EXPECT_EQ(bytes.find(foreign), std::string::npos) << foreign;
}

// What a caller reads of the door's bytes: the text, its colour and cursor
// sequences left out.
inline std::string without_sequences(const std::string& bytes) {
    static const std::regex sequence("\x1b\\[[0-9;]*[A-Za-z]");
    return std::regex_replace(bytes, sequence, "");
}

}  // namespace testpc
