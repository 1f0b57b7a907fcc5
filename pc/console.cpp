// The console's decisions that do not depend on the system: when it starts,
// when it stays headless, and how it speaks without a screen.
#include "pc/console.h"

#include <string>

#include "pc/dos.h"
#include "pc/speaker.h"
#include "pc/wait.h"

namespace pc {

Console console;

bool Console::start() {
    start_due_ = false;
    if (active_) return true;
    // A terminal that belongs to the caller's line, or that went away, is
    // never taken.
    if (left_to_line_ || gone_) return false;
    if (!take_terminal()) return false;
    // A start put off until needed still rings for what sounded meanwhile.
    tones_heard_ = start_put_off_ ? tones_when_put_off_ : speaker.tones_started();
    start_put_off_ = false;
    input_alive_ = true;
    active_ = true;
    suspended_ = false;
    refresh();
    return true;
}

void Console::start_when_needed() {
    start_due_ = !active_ && !left_to_line_;
    start_put_off_ = start_due_;
    tones_when_put_off_ = speaker.tones_started();
}

void Console::start_if_due() {
    if (start_due_) start();
}

bool Console::tones_to_ring() {
    if (speaker.tones_started() == tones_heard_) return false;
    tones_heard_ = speaker.tones_started();
    return true;
}

void Console::stop() {
    // A program that ends before it ever waited still shows its last
    // screen (a start-up stop), unless the terminal belongs to the line.
    start_if_due();
    if (!active_) return;
    if (suspended_) resume();
    if (!active_) return;  // the terminal went away meanwhile
    set_mouse_keys(false);
    refresh();
    give_terminal_back();
    active_ = false;
    suspended_ = false;
}

void Console::leave_terminal_to_line() {
    left_to_line_ = true;
    start_due_ = false;
    // Taken too early: given back at once, without the closing picture,
    // which would go to the caller.
    stop();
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

bool Console::reads_keys() {
    start_if_due();
    return active_ && input_alive_;
}

void Console::input_lost() {
    if (hung_up()) {
        lose_terminal();
        note_terminal_gone();
    }
    input_alive_ = false;
}

}  // namespace pc
