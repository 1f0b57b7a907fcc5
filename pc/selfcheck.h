// The executable's self-check. Every program linked with this piece carries
// a stamp in a loaded section of its own; after linking, the build writes
// into it a CRC-32 of what the loader maps from the file (code, read-only
// data, initialised data, the headers that describe them), in an ELF or a
// PE program alike. Stripping symbols or debugging information keeps those
// bytes, so a stripped program still checks; a changed byte of code or
// data does not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pc {

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

// True when the file is a stamped program whose loaded bytes match the CRC
// in its stamp.
bool file_check_ok(const std::string& path);
// Writes the CRC of the file's loaded bytes into its stamp. Returns false
// when the file cannot be read or written or is not a program carrying the
// stamp.
bool stamp_file(const std::string& path);
// Checks the running program's own executable.
bool self_check();

}  // namespace pc
