// The executable's self-check: the build appends a trailer holding a CRC-32
// of everything before it; at start-up the program verifies its own file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

inline constexpr char trailer_magic[4] = {'F', 'S', 'C', 'K'};
inline constexpr std::size_t trailer_size = 8;  // magic, then CRC-32 little-endian

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

// True when the file ends in a trailer whose CRC matches the bytes before it.
bool file_check_ok(const std::string& path);
// Appends the trailer (a file that already carries a valid one is left).
// Returns false when the file cannot be read or written.
bool stamp_file(const std::string& path);
// Checks the running program's own executable.
bool self_check();

}  // namespace pc
