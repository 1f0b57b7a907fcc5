// Stand-ins for the pieces of the PC whose Windows side the tests of the
// waits and the lines do not use: a console without a terminal, a viewer's
// port that is not open, a clock that waits in the idle step, and an exit
// chain that ends the test program. They are linked into those tests only.
#include <windows.h>

#include <cstdlib>

#include "pc/clock.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/look_gate.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace pc {

Console console;
ViewerPort viewer_port;

void Console::leave_terminal_to_line() {}
bool Console::reads_keys() {
    return false;
}
void Console::refresh() {}
void Console::poll_input() {}
void Console::look_again() {}
void Console::discard_input() {}
int Console::input_descriptor() {
    return -1;
}
bool Console::child_descriptors(int&, int&) {
    return false;
}
void Console::emergency_restore() {}
void Console::input_lost() {}
bool Console::hung_up() {
    return false;
}
void Console::lose_terminal() {
    gone_ = true;
}

void ViewerPort::serve() {}
int ViewerPort::descriptors(int*, short*, int) const {
    return 0;
}

std::int64_t LookGate::now_us() {
    return static_cast<std::int64_t>(GetTickCount64()) * 1000;
}

namespace {

class WaitingClock : public Clock {
  public:
    TimeOfDay time_of_day() override { return {}; }
    Date date() override { return {}; }
    std::int64_t milliseconds() override { return steady_ms(); }
    void wait(int ms) override { idle(ms, WaitFor{.lines = true}); }
};

}  // namespace

Clock& clock() {
    static WaitingClock waiting_clock;
    return waiting_clock;
}

void halt(int code) {
    std::_Exit(code);
}

}  // namespace pc
