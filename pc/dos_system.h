// What the DOS services take from the system they run on. The shared part
// (dos.cpp) keeps the command line, the exit chain and the ends of a
// program; each system's side (linux/dos.cpp, windows/dos.cpp) gives it
// these.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pc/dos.h"

namespace pc::dos_system {

// A variable as the process's environment has it, if set.
std::optional<std::string> environment_variable(const std::string& name);
// The command interpreter named when the environment names none.
std::string default_command_interpreter();
// The characters that end a folder in a program's path.
std::string_view folder_separators();
// Writes the bytes on the process's standard error.
void write_standard_error(std::string_view bytes);
// Runs the program with the terminal handed over for its run and waits for
// it: 0 with its exit code in exit_code, or the DOS error that kept it
// from starting. The path is not empty and holds no NUL.
int run_program(const std::string& path, std::string_view command_line, ChildTerminal at,
                int& exit_code);

}  // namespace pc::dos_system
