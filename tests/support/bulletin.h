// The rankings bulletin SCORES.ANS as it is laid out, to be held against
// what the game wrote: the header around its title, the list lines.
// Header-only.
#pragma once

#include <cstddef>
#include <string>

namespace testpc {

// The bulletin's header as laid out, around a title of 76 characters.
inline std::string header_around(const std::string& title) {
    return "\x1b[0;1;44m\xD5" + std::string(76, '\xCD') + "\xB8" + "\x1b[2H\xB3" + title + "\xB3" +
           "\x1b[3H\xB3" + std::string(64, ' ') + "\x1b[40m\x1b[s  \x1b[u\x1b[44m" +
           std::string(12, ' ') + "\xB3" +
           "\x1b[4H\xB3 \x1b[33mRanking   Player's Name                    Total Winnings"
           "                  \x1b[37m\xB3" +
           "\x1b[5H\xD4" + std::string(76, '\xCD') + "\xBE" + "\x1b[6H\x1b[0m";
}

// A list line: place from column 3, name from 13, "$" in 46.
inline std::string list_line(int place, const std::string& name, const std::string& money) {
    std::string line = "  " + std::to_string(place);
    line.resize(12, ' ');
    line += name;
    line.resize(45, ' ');
    return line + "$" + money;
}

// Where the title stands in a bulletin: after the clear, the colours and
// the top row.
constexpr std::size_t title_offset = 9 + 9 + 78 + 5;

inline std::string title_in(const std::string& scores) {
    return scores.substr(title_offset, 76);
}

}  // namespace testpc
