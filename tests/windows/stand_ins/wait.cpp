// Until the Windows idle step is built: a wait on the one handle a wait
// names (or for its time), for the tests that link against the PC without
// it.
#include "pc/wait.h"

#include <windows.h>

#include "pc/windows/handles.h"

namespace pc {

void idle(int ms, const WaitFor& what) {
    const DWORD timeout = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
    if (what.descriptor >= 0)
        WaitForSingleObject(windows::handle_of(what.descriptor), timeout);
    else
        Sleep(ms < 0 ? 10 : timeout);
}

void service_signals() {}
bool take_window_change() {
    return false;
}
void watch_descriptor(int) {}
void unwatch_descriptor(int) {}

}  // namespace pc
