// A text file's lines as the PC's text reader gives them, for tests of what
// programs wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/files.h"

namespace testpc {

inline std::vector<std::string> text_lines(const std::string& name) {
    pc::TextReader reader;
    EXPECT_EQ(reader.open(name), 0) << name;
    std::vector<std::string> lines;
    while (reader.is_open() && !reader.eof()) lines.push_back(reader.read_line().str());
    return lines;
}

}  // namespace testpc
