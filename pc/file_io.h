// The meeting point of the file services (pc/files.h): the rules both
// systems share, kept in pc/files.cpp, and the few calls on an open file
// that each system's side provides (pc/<system>/files.cpp). An open record
// file is an int: a descriptor, or on Windows a file handle as an int.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace pc::file_io {

inline constexpr char ctrl_z = 0x1A;

// A run-time error met on an open file, naming it when there is a name.
[[noreturn]] void fail(int code, const std::string& name);

// Where a text file appended to ends, given its last bytes (at most 128):
// at the first Ctrl-Z among them, as DOS appends over the end marker; npos
// when there is none.
std::size_t end_marker(std::string_view tail);
inline constexpr std::size_t marker_reach = 128;

// Names of temporary copies: a pattern's "?"s become random upper-case
// hexadecimal digits.
bool fits_pattern(std::string_view name, std::string_view pattern);
std::string drawn_name(std::string_view pattern);
// The folder part of a path up to its last separator, separator included
// ("" for the current folder), to put in front of a name in that folder.
std::string folder_prefix(const std::string& path, std::string_view separators);

// Provided by each system's side. Reads what one call of the system gives
// (up to size bytes) from a text file's stream; the count, 0 at the end,
// or -1 on an error.
std::ptrdiff_t read_block(std::FILE* file, char* bytes, std::size_t size);
// The size of an open file in bytes, or -1.
std::int64_t file_size(int file);
// Reads up to size bytes at the offset, fewer only at the end of the file;
// the count, or -1 on an error.
std::ptrdiff_t read_at(int file, char* bytes, std::size_t size, std::int64_t offset);
// Writes all the bytes at the offset; gives a DOS error (0 = done).
int write_at(int file, const char* bytes, std::size_t size, std::int64_t offset);
bool truncate_to(int file, std::int64_t size);
// Closes an open file; false for a (delayed) write error.
bool close_file(int file);
// Waits for the exclusive lock over the whole file as a key loop waits, so
// that the screen stays shown and a terminating signal still ends the
// program; gives a DOS error.
int lock_file(int file);
int unlock_file(int file);

}  // namespace pc::file_io
