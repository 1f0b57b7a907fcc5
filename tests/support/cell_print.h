// Screen cells print as 'c'/attr in failure messages.
#pragma once

#include <ostream>

#include "pc/screen.h"

namespace pc {

inline void PrintTo(const Cell& cell, std::ostream* os) {
    *os << '\'' << static_cast<char>(cell.ch) << "'/" << std::hex << int(cell.attr) << std::dec;
}

}  // namespace pc
