// Until the Windows clock is built: a clock that waits in real time, for
// the tests that link against the PC without it.
#include "pc/clock.h"

#include <windows.h>

namespace pc {

namespace {

class StandInClock : public Clock {
  public:
    TimeOfDay time_of_day() override { return {}; }
    Date date() override { return {}; }
    std::int64_t milliseconds() override { return static_cast<std::int64_t>(GetTickCount64()); }
    void wait(int ms) override { Sleep(ms < 0 ? 1 : static_cast<DWORD>(ms)); }
};

}  // namespace

Clock& clock() {
    static StandInClock stand_in;
    return stand_in;
}

}  // namespace pc
