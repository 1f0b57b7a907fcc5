// A program for the door to start (as COMSPEC) that leaves a mark when it
// runs: an empty file RAN in its current folder. On Linux a shell script,
// on Windows a batch file; linux/marking_program.cpp and
// windows/marking_program.cpp.
#pragma once

#include <string>

namespace testpc {

// Puts the program into the folder and gives back its path.
std::string put_marking_program(const std::string& folder);

}  // namespace testpc
