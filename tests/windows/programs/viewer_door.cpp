// A door's side of the viewer's pipe in a process of its own, for the test
// of a viewer in another process: it opens the pipe at the path it is
// given, shows "door" once a viewer has attached, and ends with the ASCII
// code of the first key the viewer sends (1 when none came in ten
// seconds, 2 when the pipe cannot be made).
#include <windows.h>

#include <cstdio>
#include <string>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/windows/handles.h"

namespace {

// Waits on the door's events as the idle step does, and serves.
void serve_a_while() {
    int fds[2];
    short events[2];
    const int count = pc::viewer_port.descriptors(fds, events, 2);
    HANDLE handles[2];
    for (int i = 0; i < count; ++i) handles[i] = pc::windows::handle_of(fds[i]);
    WaitForMultipleObjects(static_cast<DWORD>(count), handles, FALSE, 20);
    pc::viewer_port.look_again();
    pc::viewer_port.serve();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string reason;
    if (!pc::viewer_port.open(argv[1], reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 2;
    }
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < 10000) {
        serve_a_while();
        if (!pc::viewer_port.attached()) continue;
        pc::screen.write("door");
        pc::viewer_port.show();
        if (pc::keyboard.waiting() > 0) return pc::keyboard.read_keystroke().ascii;
    }
    return 1;
}
