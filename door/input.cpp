// Door input: keys from the caller's line and the sysop's keyboard. The
// poll loop keeps the connection served while it waits (carrier, hot keys,
// status line); the key reader turns a caller's ANSI cursor keys into
// control keys; line entry echoes, edits and splits stacked commands.
#include "door/input.h"

#include "door/exit.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/wait.h"
#include "serial/line.h"

namespace door {

namespace {

// The services the start-up installs; none until then.
StatusService status_service = nullptr;
HotKeyDispatch hot_key_dispatch = nullptr;

constexpr std::uint8_t ctrl_a = 1, ctrl_n = 14, escape = 27;
constexpr int polls_per_status = 1000;
// How long the rest of a caller's escape sequence may take to arrive after
// its ESC before the ESC counts as a key of its own.
constexpr int escape_sequence_ms = 20;

// The waiting local key, or 0 when a hot key consumed it. An extended key
// comes as 0 and then its scan code.
std::uint8_t local_key() {
    std::uint8_t k = pc::keyboard.read_key();
    if (k != 0 || !pc::keyboard.key_pressed()) return k;
    std::uint8_t scan = pc::keyboard.read_key();
    return hot_key_dispatch != nullptr ? hot_key_dispatch(scan) : scan;
}

// One pass over both sides. The sysop's keyboard is looked at first, and
// the line is read only when no local key waits: a caller's byte is never
// thrown away for a local key, and a caller who keeps sending cannot lock
// the sysop's hot keys out.
std::uint8_t poll_once() {
    check_carrier();
    std::uint8_t k = 0;
    bool from_line = false;
    if (pc::keyboard.key_pressed()) {
        k = local_key();
    } else if (!state.local_mode && serial::line_read_char(k)) {
        from_line = k != 0;
    }
    check_carrier();
    if (k != 0) state.key_from_remote = from_line;
    return k;
}

// The status service runs on the first poll of a wait and then on every
// 1000th.
void count_poll(int& polls) {
    if (!state.status_enabled) return;
    if (++polls == 1 && status_service != nullptr) status_service();
    if (polls == polls_per_status) polls = 0;
}

// How many empty polls a wait may stand for before the poll that runs the
// status service; without the service, any number (-1).
int polls_until_service(int polls) {
    if (!state.status_enabled) return -1;
    return polls == 0 ? 1 : polls_per_status + 1 - polls;
}

// A wait that stood for several time slices counts as that many empty
// polls: all but the last, which the next pass of the loop makes. It never
// passes the poll that runs the status service.
void count_stood_polls(int& polls, int slices) {
    if (!state.status_enabled || slices <= 1) return;
    polls = (polls + slices - 1) % polls_per_status;
}

bool in_filter_set(std::uint8_t k) {
    if (k == 8 || k == 9 || k == 13) return false;
    return k < 32 || k >= 127;
}

// The command before the first ';' of the stacked input; the rest stays
// stacked for the next line entry.
common::Text next_stacked_command() {
    std::string_view stacked = state.stacked_commands.view();
    std::size_t semicolon = stacked.find(';');
    common::Text command(stacked.substr(0, semicolon));
    if (semicolon == std::string_view::npos)
        state.stacked_commands.clear();
    else
        state.stacked_commands = common::Text(stacked.substr(semicolon + 1));
    return command;
}

// The next raw key among what has already arrived, as wait_key gives it,
// or 0 at once: nothing waits, or what waits makes no key (a NUL from the
// line, a hot key the dispatch took).
std::uint8_t arrived_key() {
    while (key_waiting())
        if (std::uint8_t k = poll_once(); k != 0) return k;
    return 0;
}

// The next raw key that arrives before the clock reaches closes_at, or 0.
// The wait is the key loop's idle step, so it ends as soon as a byte comes;
// bytes that make no key are taken and the wait goes on.
std::uint8_t key_arriving_before(std::int64_t closes_at) {
    for (;;) {
        if (std::uint8_t k = arrived_key(); k != 0) return k;
        const std::int64_t left = closes_at - pc::clock().milliseconds();
        if (left <= 0) return 0;
        pc::stand_idle(static_cast<int>(left));
    }
}

// After ESC and the key right behind it: ESC [ A..D (with at most one
// parameter digit skipped) are the cursor keys, another ESC [ sequence is
// dropped (0), and ESC followed by anything else is ESC with that byte held
// back for the next read. The key after ESC [ is waited for; the key after
// a digit counts only when it arrives while the sequence's time after its
// ESC lasts.
std::uint8_t read_escape_sequence(std::uint8_t k2, std::int64_t closes_at) {
    if (k2 != '[') {
        state.pushed_key = k2;
        return escape;
    }
    std::uint8_t k3 = wait_key();
    if (k3 >= '1' && k3 <= '9') {
        if (std::uint8_t after_digit = key_arriving_before(closes_at); after_digit != 0)
            k3 = after_digit;
    }
    switch (k3) {
        case 'A':
            return 5;  // up: Ctrl-E
        case 'B':
            return 24;  // down: Ctrl-X
        case 'C':
            return 4;  // right: Ctrl-D
        case 'D':
            return 19;  // left: Ctrl-S
        default:
            return 0;
    }
}

// While the room wait serves the door's duties, what they send (the time
// limit's message) meets the same full line. The door is ending then: that
// output waits as the end's flush does, which gives up on a caller who
// takes nothing, and a signal is acted on.
void room_wait_while_ending() {
    serial::line_flush();
    pc::service_signals();
}

class EndingRoomWait {
  public:
    EndingRoomWait() : outer_(serial::line_state.room_wait) {
        serial::set_room_wait(room_wait_while_ending);
    }
    ~EndingRoomWait() { serial::set_room_wait(outer_); }
    EndingRoomWait(const EndingRoomWait&) = delete;
    EndingRoomWait& operator=(const EndingRoomWait&) = delete;

  private:
    serial::RoomWait outer_;
};

std::uint8_t take_pushed_key() {
    std::uint8_t k = state.pushed_key;
    state.pushed_key = 0;
    return k;
}

// A key from either side as read_key sees it, before Ctrl-A is thrown
// away: Ctrl-N comes back as Ctrl-A, and an ESC with more behind it starts
// a cursor-key sequence. Only an ESC waits: the rest of its sequence gets
// time to arrive, and the wait ends with the first key that does. An ESC
// that nothing making a key follows in that time (or only a NUL) stands
// alone. Every other key is given at once.
std::uint8_t translate(std::uint8_t k) {
    if (k == ctrl_n) return ctrl_a;
    if (k != escape) return k;
    const std::int64_t closes_at = pc::clock().milliseconds() + escape_sequence_ms;
    const std::uint8_t k2 = key_arriving_before(closes_at);
    return k2 != 0 ? read_escape_sequence(k2, closes_at) : escape;
}

// One key as read_key sees it; a key held back after an ESC comes as it is.
std::uint8_t next_raw_key() {
    if (state.pushed_key != 0) return take_pushed_key();
    return translate(wait_key());
}

bool discarded(std::uint8_t k) {
    return k == 0 || k == ctrl_a;
}

}  // namespace

void set_status_service(StatusService service) {
    status_service = service;
}

void set_hot_key_dispatch(HotKeyDispatch dispatch) {
    hot_key_dispatch = dispatch;
}

bool key_waiting() {
    if (!state.local_mode && serial::line_char_waiting()) return true;
    return pc::keyboard.key_pressed();
}

std::uint8_t wait_key() {
    state.key_from_remote = false;
    check_carrier();
    int polls = 0;
    std::uint8_t k = 0;
    for (;;) {
        k = poll_once();
        count_poll(polls);
        if (k != 0) break;
        // The loop sleeps until a key, a line byte or the next status
        // service rather than waking for every poll.
        count_stood_polls(polls, pc::stand_idle(polls_until_service(polls)));
    }
    check_carrier();
    return k;
}

void wait_for_line_room() {
    // Without the status service the wait still looks at the carrier
    // about once a second.
    constexpr int look_again_slices = 1000;
    const EndingRoomWait nested;
    int polls = 0;
    for (;;) {
        check_carrier();
        count_poll(polls);
        if (serial::line_has_room()) return;
        const int most = polls_until_service(polls);
        count_stood_polls(polls, pc::stand_for_output(most < 0 ? look_again_slices : most));
    }
}

std::uint8_t read_key() {
    for (;;) {
        std::uint8_t k = next_raw_key();
        if (!discarded(k)) return k;
    }
}

// As read_key after key_waiting, but each waiting byte is taken by one poll,
// so a byte that makes no key (a NUL from the line, a hot key the dispatch
// took) is used up without waiting for the next. A key held back after an
// ESC has arrived too and comes first.
std::uint8_t waiting_key() {
    for (;;) {
        std::uint8_t k = 0;
        if (state.pushed_key != 0) {
            k = take_pushed_key();
        } else {
            k = arrived_key();
            if (k == 0) return 0;
            k = translate(k);
        }
        if (!discarded(k)) return k;
    }
}

common::Text read_line() {
    state.line_count = 1;
    common::Text result = next_stacked_command();
    if (!result.empty()) {
        write_text(result);
        write_line("");
        return result;
    }
    for (;;) {
        std::uint8_t k = read_key();
        if (k == 13) break;
        if (in_filter_set(k)) k = '.';
        if (k != 8) {
            char c = static_cast<char>(k);
            result.push_back(c);  // a full line keeps its first 255 bytes
            write_text(std::string_view(&c, 1));
        } else if (!result.empty()) {
            result.pop_back();
            write_text("\b \b");
        }
    }
    if (state.stacking_allowed && result.view().find(';') != std::string_view::npos) {
        state.stacked_commands = result;
        result = next_stacked_command();
    }
    write_line("");
    return result;
}

}  // namespace door
