// DOS process services: the command line, the environment, the exit chain,
// halt and run-time errors, child programs and the start of a program.
// What they take from the system is in the system's side (dos_system.h).
#include "pc/dos.h"

#include <cerrno>
#include <exception>
#include <new>
#include <string>
#include <utility>

#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/com/interrupts.h"
#include "pc/com/pic.h"
#include "pc/console.h"
#include "pc/dos_system.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"
#include "pc/wait.h"

namespace pc {

namespace {

// The process's DOS-side state: what the program was started with and how
// it is ending.
struct DosState {
    std::vector<std::string> arguments;  // [0] is the program
    std::vector<ExitHandler> exit_chain;
    bool chain_running = false;
    int exit_code = 0;
    int child_exit_code = 0;
};

DosState dos;

}  // namespace

// ---------------------------------------------------------------------------
// Command line and environment

void set_command_line(int argc, char** argv) {
    dos.arguments.clear();
    for (int i = 0; i < argc; ++i) dos.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    if (dos.arguments.empty()) dos.arguments.emplace_back();
}

void set_command_line(std::vector<std::string> arguments) {
    std::string program = dos.arguments.empty() ? std::string() : dos.arguments.front();
    arguments.insert(arguments.begin(), std::move(program));
    dos.arguments = std::move(arguments);
}

int param_count() {
    return dos.arguments.empty() ? 0 : static_cast<int>(dos.arguments.size()) - 1;
}

common::Text param_str(int index) {
    if (index < 0 || index >= static_cast<int>(dos.arguments.size())) return {};
    return common::Text(dos.arguments[static_cast<std::size_t>(index)]);
}

std::optional<std::string> get_env(std::string_view name) {
    // A name holding "=" or a NUL would match the wrong variable in getenv.
    if (name.empty() || name.find('=') != name.npos || name.find('\0') != name.npos) return {};
    const std::string wanted(name);
    std::optional<std::string> value = dos_system::environment_variable(wanted);
    // DOS always names its command interpreter.
    if (!value && wanted == "COMSPEC") value = dos_system::default_command_interpreter();
    return value;
}

// ---------------------------------------------------------------------------
// The exit chain, halt and run-time errors

void add_exit_handler(ExitHandler handler) {
    dos.exit_chain.push_back(std::move(handler));
}

void clear_exit_handlers() {
    dos.exit_chain.clear();
}

int exit_code() {
    return dos.exit_code;
}

namespace {

void write_runtime_error(int code) {
    screen.write("Runtime error ");
    screen.write(std::to_string(code));
    screen.write("\r\n");
}

// An exception nothing caught: its message, then the run-time error it
// stands for. Returns that error's code.
int report_exception(std::exception_ptr error) {
    int code = 255;
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        code = 203;
    } catch (const std::exception& e) {
        screen.write(e.what());
        screen.write("\r\n");
    } catch (...) {
    }
    write_runtime_error(code);
    return code;
}

// Each handler is taken off the chain before it runs, so it runs once. An
// end inside a handler (halt, a run-time error, an exception) sets the exit
// code and the chain goes on with the handler registered before it.
void run_exit_chain() {
    dos.chain_running = true;
    while (!dos.exit_chain.empty()) {
        ExitHandler handler = std::move(dos.exit_chain.back());
        dos.exit_chain.pop_back();
        try {
            if (handler) handler();
        } catch (const ProgramEnd&) {
            // halt already recorded the code
        } catch (...) {
            dos.exit_code = report_exception(std::current_exception());
        }
    }
    dos.chain_running = false;
}

}  // namespace

void halt(int code) {
    dos.exit_code = code;
    if (!dos.chain_running) run_exit_chain();
    throw ProgramEnd{dos.exit_code};
}

void run_error(int code) {
    write_runtime_error(code);
    halt(code);
}

void run_error(int code, std::string_view file_name) {
    screen.write("Error in file ");
    screen.write(file_name);
    screen.write(".\r\n");
    run_error(code);
}

int dos_error_of_errno(int errno_value) {
    switch (errno_value) {
        case 0:
            return 0;
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EBADF:
            return 6;
        case ENOMEM:
        case EAGAIN:
            return 8;
        case ENOEXEC:
            return 11;
        case EINVAL:
            return 12;
        case EXDEV:
            return 17;
        case EIO:
            return 100;
        case ENOSPC:
#ifdef EDQUOT  // a quota: not on every system
        case EDQUOT:
#endif
        case EFBIG:
            return 101;
        default:  // EACCES, EPERM, EROFS, EISDIR, EEXIST, ETXTBSY, EBUSY ...
            return 5;
    }
}

// ---------------------------------------------------------------------------
// Child programs

int child_exit_code() {
    return dos.child_exit_code;
}

int exec_program(std::string_view path, std::string_view command_line, ChildTerminal at) {
    if (path.empty() || path.find('\0') != path.npos) return 2;
    // A signal noted before the hand-over is acted on now, as at any wait:
    // once the handlers are given back it could no longer be.
    service_signals();
    int exit_code = 0;
    const int result = dos_system::run_program(std::string(path), command_line, at, exit_code);
    if (result == 0) dos.child_exit_code = exit_code;
    return result;
}

void give_up_time_slice() {
    console.refresh();
    clock().time_slice();
    service_signals();
}

// ---------------------------------------------------------------------------
// Messages without a screen

void say_without_screen(std::string_view message) {
    std::string line(param_str(0).view());
    line = line.substr(line.find_last_of(dos_system::folder_separators()) + 1);
    line += (line.empty() ? "" : ": ") + std::string(message) + "\n";
    dos_system::write_standard_error(line);
}

void halt_without_screen(std::string_view message) {
    say_without_screen(message);
    halt(1);
}

// ---------------------------------------------------------------------------
// The start and the end of a program

namespace {

// Runs the program to its end. Every way out comes here as a ProgramEnd
// thrown by halt, after the exit chain ran once: an end the program asked
// for, a normal return (halt 0), or an exception turned into its run-time
// error.
int run_to_end(void (*program)()) {
    try {
        try {
            program();
            halt(0);
        } catch (const ProgramEnd&) {
            throw;
        } catch (...) {
            halt(report_exception(std::current_exception()));
        }
    } catch (const ProgramEnd& end) {
        return end.code;
    }
}

}  // namespace

int boot(int argc, char** argv, void (*program)()) {
    set_command_line(argc, argv);
    install_signal_handlers();
    // Not taken yet: the program may still find that its terminal is the
    // caller's line, and then the console must never have drawn on it.
    console.start_when_needed();
    int code = run_to_end(program);
    console.stop();
    restore_signal_handlers();
    return code;
}

void reset_pc() {
    screen.reset();
    keyboard.reset();
    speaker.reset();
    dos = DosState{};
    use_clock(nullptr);
    set_random_seed(0);
    reset_lines();
    enable_interrupts();
    reset_pic();
    reset_vectors();
    // The console gives back a terminal it took; the wait forgets a
    // terminate handler and a window change that a test left behind.
    console.reset();
    set_terminate_handler(nullptr);
    take_window_change();
}

}  // namespace pc
