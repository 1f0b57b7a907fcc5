// DOS process services: the command line and environment, the chain of
// exit handlers, halt and run-time errors, running a child program, and the
// start of a program on this PC.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fixed_string.h"

namespace pc {

// The command line: parameter 0 is the program, 1..count the arguments.
void set_command_line(int argc, char** argv);
void set_command_line(std::vector<std::string> arguments);  // without the program
int param_count();
common::Text param_str(int index);  // empty beyond the count

// An environment variable (its name compared as the system compares it:
// exactly on Linux, in either case on Windows), if set. COMSPEC is always
// set, as on DOS: without one of its own it is the sysop's SHELL, else
// /bin/sh (on Windows the system's cmd.exe). A COMSPEC set empty names no
// program.
std::optional<std::string> get_env(std::string_view name);

// The exit chain. A handler registered later runs first; each runs once and
// then hands on to the one registered before it.
using ExitHandler = std::function<void()>;
void add_exit_handler(ExitHandler handler);
void clear_exit_handlers();

// Thrown by halt once the exit chain has run; the program's start catches
// it and ends the process with the code. Tests catch it to see the end.
struct ProgramEnd {
    int code;
};

// The exit code halt was last asked for (the code of a run that ended).
int exit_code();

// Runs the exit chain and ends the program with the code. A halt inside an
// exit handler sets the code and the chain goes on with the next handler.
[[noreturn]] void halt(int code);

// Writes "Runtime error " and the number on the screen and halts with that
// number. The DOS codes: 2 file not found, 3 path not found, 4 too many open
// files, 5 access denied, 100 disk read error, 101 disk write error, 103
// file not open, 106 invalid numeric format, 203 heap overflow, 204 invalid
// pointer operation, 215 arithmetic overflow.
[[noreturn]] void run_error(int code);
// The same for an error met on a file: a line naming the file ("Error in
// file MONTH.DAT.") comes before the number, so that the sysop knows where
// to look. Only the local screen shows it.
[[noreturn]] void run_error(int code, std::string_view file_name);
// The DOS error code for an errno value.
int dos_error_of_errno(int errno_value);

// Where a child program runs: on the console's terminal, or on a terminal
// of its own (a pty) that the attached viewer shows and types into.
enum class ChildTerminal { console, viewer };

// Runs a program with an empty or given command line, the terminal handed
// over for its run: the child's standard input, output and error are the
// console's terminal (/dev/null on a headless PC, whose own descriptors may
// be the caller's line), or at the viewer a pty that is the controlling
// terminal of a session of its own, and it inherits no other descriptor,
// not even one the program itself inherited from whoever started it.
// The PC's signal handling is handed back to the system while it runs and
// taken again after. A child at the viewer whose viewer detaches gets
// SIGHUP, as from a terminal that hangs up, and SIGKILL if it is still
// there five seconds later. On Windows the child shares the console (NUL
// as its standard handles where there is none), also when it was asked
// for at the viewer: Windows has no pty to relay. Returns 0 when it ran
// (its exit code through child_exit_code) or the DOS error that kept it
// from starting.
int exec_program(std::string_view path, std::string_view command_line = {},
                 ChildTerminal at = ChildTerminal::console);
int child_exit_code();

// One pass of a key loop that found nothing: shows the screen, then blocks
// until a key, a line byte or about 1 ms has passed.
void give_up_time_slice();

// Starts a program on this PC: the command line, signal handlers, the
// console, then program(); every end (halt, a run-time error, an exception)
// runs the exit chain, restores the terminal and gives back the exit code.
int boot(int argc, char** argv, void (*program)());

// Puts every piece of the PC back to its start (screen, keyboard, speaker,
// exit chain, command line, exit code, lines and their UARTs, the
// interrupt controller and vectors, console, the wait's terminate
// handler): for tests.
void reset_pc();

}  // namespace pc
