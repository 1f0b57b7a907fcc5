// The setup writer's tests: the hand-written files of tests/setup/data,
// a file's CR LF lines, and node 1's answers. Header-only, shared by
// writer_test.cpp and writer_file_test.cpp.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup/writer.h"

namespace writertest {

inline std::string data_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(FLIPSTK_SOURCE_DIR) / "tests/setup/data" / name,
                     std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A file's lines, split at CR LF; a last line without its CR LF (or
// anything after the last CR LF) makes the split fail the test.
inline std::vector<std::string> lines_of(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            ADD_FAILURE() << "bytes after the last CR LF: " << bytes.substr(start);
            break;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

inline setup::SetupAnswers node_one_answers() {
    setup::SetupAnswers answers;
    answers.bbs_file = "e:\\ra\\dorinfo1.def";
    answers.bbs_name = "The Night Owl";
    answers.sysop_first = "Mary";
    answers.sysop_last = "O'neil";
    return answers;
}

}  // namespace writertest
