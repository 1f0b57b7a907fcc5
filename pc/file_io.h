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

// Provided by each system's side.
//
// Opens a plain file for reading, without waiting: anything else (a
// device, a FIFO, a folder) is access denied. Gives a DOS error.
int open_plain_for_reading(const std::string& path, int& file);
// The open file as a stream to read; gives a DOS error, and on an error
// the file is closed.
int reading_stream(int file, std::FILE*& stream);
// Reads what one call of the system gives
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

// The copies that replace a file whole (TemporaryFile).
//
// A copy older than this that nobody holds locked is a crash's leftover.
// The age spares a copy in the moment between its creation and its lock.
inline constexpr int leftover_seconds = 10;
// The folder part of a path, its separator included ("" for the current
// folder).
std::string folder_of(const std::string& path);
// The file at the end of the chain of links from the path (the path itself
// when it is no link); gives a DOS error.
int final_target(const std::string& path, std::string& target);
// Removes the copies of the pattern in the folder that a crash left: those
// nobody holds locked and that are not a moment old.
void remove_leftovers(const std::string& folder, std::string_view pattern);
// Creates the file as a new one and locks it; gives a DOS error, or
// `taken` when the name is another's, or was taken for a leftover and
// removed before the lock was had.
inline constexpr int taken = -1;
int create_locked(const std::string& path, int& file);
// Gives the copy the permissions of the file it replaces, when there is
// one; gives a DOS error.
int keep_mode(int file, const std::string& target);

}  // namespace pc::file_io
