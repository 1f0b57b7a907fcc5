// The console's decisions that do not depend on the system: when it starts,
// when it stays headless, and how it speaks without a screen.
#include "pc/console.h"

#include <string>

#include "pc/dos.h"
#include "pc/speaker.h"

namespace pc {

Console console;

bool Console::start() {
    start_due_ = false;
    if (active_) return true;
    // A terminal that belongs to the caller's line, or that went away, is
    // never taken.
    if (left_to_line_ || gone_) return false;
    return take_terminal();
}

void Console::start_when_needed() {
    start_due_ = !active_ && !left_to_line_;
    start_put_off_ = start_due_;
    tones_when_put_off_ = speaker.tones_started();
}

void Console::start_if_due() {
    if (start_due_) start();
}

void Console::reset() {
    start_due_ = start_put_off_ = false;
    stop();
    left_to_line_ = false;
    gone_ = false;
}

bool Console::active() {
    start_if_due();
    return active_;
}

void halt_without_screen(std::string_view message) {
    say_without_screen(message);
    halt(1);
}

}  // namespace pc
