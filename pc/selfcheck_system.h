// The self-check's meeting point with the system: each system's side
// (linux/selfcheck.cpp, windows/selfcheck.cpp) opens files by name and
// finds the running program; the shared part (selfcheck.cpp) reads the
// file formats.
#pragma once

#include <cstdio>
#include <string>

namespace pc::selfcheck_system {

// Opens a file by name (mode as for fopen), not to be inherited by a
// child; nullptr when it cannot.
std::FILE* open(const std::string& path, const char* mode);

// The check of a program already opened for reading (the shared part):
// closes the file.
bool check_ok(std::FILE* program);

}  // namespace pc::selfcheck_system
