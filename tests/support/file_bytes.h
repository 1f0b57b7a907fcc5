// A whole file's bytes read or written by its path, for tests that look
// at what programs left in several folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testpc {

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline void put_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace testpc
