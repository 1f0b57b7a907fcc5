// Where a UART's device thread blocks on Windows: WaitForMultipleObjects
// on the line claim's waitable handles (a socket's network event, a COM
// port's overlapped events) and an auto-reset event that the wake sets.
#include <windows.h>

#include "pc/com/uart_wait.h"
#include "pc/windows/handles.h"

namespace pc {

namespace {

// When the handles cannot be waited on, the thread looks at the device
// this often instead of spinning.
constexpr DWORD fallback_look_ms = 10;

}  // namespace

bool DeviceWake::open() {
    close();
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (event == nullptr) return false;
    handle_ = windows::int_of(event);
    return true;
}

void DeviceWake::close() {
    if (handle_ == -1) return;
    CloseHandle(windows::handle_of(handle_));
    handle_ = -1;
}

void DeviceWake::set() {
    if (handle_ != -1) SetEvent(windows::handle_of(handle_));
}

DeviceWaitEnd DeviceWake::wait(int read_fd, int write_fd, int timeout_ms) {
    HANDLE handles[3];
    DWORD count = 0;
    handles[count++] = windows::handle_of(handle_);
    DWORD read_at = MAXDWORD;
    if (read_fd != -1) {
        read_at = count;
        handles[count++] = windows::handle_of(read_fd);
    }
    // One handle may serve both ways (a socket's event); a wait takes each
    // handle once.
    if (write_fd != -1 && write_fd != read_fd) handles[count++] = windows::handle_of(write_fd);
    const DWORD timeout = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const DWORD ready = WaitForMultipleObjects(count, handles, FALSE, timeout);
    DeviceWaitEnd end;
    if (ready == WAIT_TIMEOUT) {
        end.timed_out = true;
    } else if (ready == WAIT_FAILED) {
        // A handle that is not waitable: the device is looked at now and
        // then, and a wake still ends the pause.
        const DWORD pause = timeout < fallback_look_ms ? timeout : fallback_look_ms;
        WaitForSingleObject(handles[0], pause);
        end.readable = read_fd != -1;
        end.timed_out = read_fd == -1;
    } else {
        end.readable = ready - WAIT_OBJECT_0 == read_at || ready - WAIT_ABANDONED_0 == read_at;
    }
    return end;
}

// Windows has no signals to keep away: a console's control events come on
// a thread of their own.
void keep_signals_off_this_thread() {}

}  // namespace pc
