// The DOS services' Windows side: the environment, the standard error, and
// child programs run through CreateProcessW on the console. Names and
// values are the door's bytes in the ANSI code page (code_page.h).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "pc/console.h"
#include "pc/dos_system.h"
#include "pc/wait.h"
#include "pc/windows/code_page.h"
#include "pc/windows/handles.h"

namespace pc {

namespace dos_system {

std::optional<std::string> environment_variable(const std::string& name) {
    const std::wstring wide_name = windows::to_wide(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                     static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return {};
        if (length < value.size()) {
            value.resize(length);
            return windows::from_wide(value);
        }
        value.resize(length);  // the size it needs, its NUL included
    }
}

// The system's own interpreter, where COMSPEC is not set.
std::string default_command_interpreter() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (length == 0 || length >= folder.size()) return "cmd.exe";
    folder.resize(length);
    return windows::from_wide(folder + L"\\cmd.exe");
}

std::string_view folder_separators() {
    return "\\/:";
}

void write_standard_error(std::string_view bytes) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    while (!bytes.empty() && error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        const DWORD part = bytes.size() < 65536 ? static_cast<DWORD>(bytes.size()) : 65536;
        if (!WriteFile(error, bytes.data(), part, &written, nullptr) || written == 0) return;
        bytes.remove_prefix(written);
    }
}

}  // namespace dos_system

// ---------------------------------------------------------------------------
// Child programs

namespace {

// The DOS error for why a program could not start. Win32 kept the DOS
// codes 1 to 18 as its own.
int dos_error_of_start(DWORD error) {
    if (error >= 1 && error <= 18) return static_cast<int>(error);
    switch (error) {
        case ERROR_BAD_EXE_FORMAT:
        case ERROR_EXE_MACHINE_TYPE_MISMATCH:
        case ERROR_INVALID_EXE_SIGNATURE:
            return 11;  // invalid format
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_DIRECTORY:
            return 3;  // path not found
        case ERROR_NOT_ENOUGH_QUOTA:
        case ERROR_COMMITMENT_LIMIT:
            return 8;  // insufficient memory
        default:
            return 5;  // access denied
    }
}

// Ctrl-C and Ctrl-Break are the child's while it runs: this program lets
// them pass (a handler registered later is asked first, and one that
// takes an event keeps it from the PC's own). The ends of the console
// (closed, logoff, shutdown) still reach the PC's handler and are noted.
BOOL WINAPI leave_interrupts_to_child(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

class InterruptsLeftToChild {
  public:
    InterruptsLeftToChild() { SetConsoleCtrlHandler(leave_interrupts_to_child, TRUE); }
    ~InterruptsLeftToChild() { SetConsoleCtrlHandler(leave_interrupts_to_child, FALSE); }
    InterruptsLeftToChild(const InterruptsLeftToChild&) = delete;
    InterruptsLeftToChild& operator=(const InterruptsLeftToChild&) = delete;
};

// A handle closed at the end of the scope.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    ~OwnedHandle() { reset(nullptr); }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    void reset(HANDLE handle) {
        if (valid()) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE handle_ = nullptr;
};

// The child's standard input, output and error: inheritable copies made
// for it alone, of the console's (or of NUL on a headless PC, whose own
// standard handles may be the caller's line).
struct ChildStdio {
    OwnedHandle in, out;
};

HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
        return nullptr;
    return copy;
}

HANDLE open_null() {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherited, OPEN_EXISTING, 0, nullptr);
}

// False with the error set when the handles cannot be made.
bool make_child_stdio(ChildStdio& stdio) {
    int in = -1, out = -1;
    if (console.child_descriptors(in, out)) {
        stdio.in.reset(inheritable_copy(windows::handle_of(in)));
        stdio.out.reset(inheritable_copy(windows::handle_of(out)));
    } else {
        stdio.in.reset(open_null());
        stdio.out.reset(inheritable_copy(stdio.in.get()));
    }
    return stdio.in.valid() && stdio.out.valid();
}

// The list of the handles the child inherits: its standard ones and no
// other, not even one this program inherited from whoever started it (a
// BBS hands its door the caller's socket).
class InheritedHandles {
  public:
    explicit InheritedHandles(const ChildStdio& stdio) : handles_{stdio.in.get(), stdio.out.get()} {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_,
                                       sizeof handles_, nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~InheritedHandles() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

  private:
    HANDLE handles_[2];
    std::vector<unsigned char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// The command line the child is given: its own name quoted, then the
// command line as the caller wrote it, as DOS hands a program its tail.
std::wstring child_command_line(const std::wstring& program, std::string_view command_line) {
    std::wstring line = L"\"" + program + L"\"";
    if (!command_line.empty()) line += L" " + windows::to_wide(command_line);
    return line;
}

// Waits for the child in the PC's idle step, the process handle being what
// it waits on: the lines' output keeps moving meanwhile and a terminating
// signal is noted, to be acted on once the child has ended. The child has
// the console, so its input is not watched.
int wait_for_child(HANDLE process) {
    while (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        idle(-1, WaitFor{.terminal = false,
                         .signals = false,
                         .descriptor = windows::int_of(process),
                         .terminal_hang_up = true});
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return -1;
    return static_cast<int>(code);
}

int run_child(const std::string& path, std::string_view command_line, int& exit_code) {
    ChildStdio stdio;
    if (!make_child_stdio(stdio)) return dos_error_of_start(GetLastError());
    const InheritedHandles inherited(stdio);
    if (inherited.list() == nullptr) return dos_error_of_start(GetLastError());

    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = stdio.in.get();
    start.StartupInfo.hStdOutput = start.StartupInfo.hStdError = stdio.out.get();
    start.lpAttributeList = inherited.list();
    const std::wstring program = windows::to_wide(path);
    std::wstring line = child_command_line(program, command_line);
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                        EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &start.StartupInfo, &child))
        return dos_error_of_start(GetLastError());
    CloseHandle(child.hThread);
    const OwnedHandle process(child.hProcess);
    exit_code = wait_for_child(process.get());
    return 0;
}

}  // namespace

// A shell asked for at the viewer runs on the console too: Windows has no
// terminal to relay to the viewer, and the viewer's sysop sits at the same
// machine, whose console window shows it.
int dos_system::run_program(const std::string& path, std::string_view command_line, ChildTerminal,
                            int& exit_code) {
    const InterruptsLeftToChild interrupts_left;
    console.suspend();
    const int result = run_child(path, command_line, exit_code);
    console.resume();
    return result;
}

}  // namespace pc
