// The door's key reader and line entry fed a caller's bytes as they come
// over the line: through the FOSSIL, from a socketpair that stays connected
// for the whole run, plain or as a telnet client, in code page 437 or
// UTF-8. The first byte of an input chooses the line and the reader, the
// rest arrives on the line at once. An input ends where the door would
// wait with nothing more to come.
//
// Checked: a line read is never longer than 255 bytes and holds no byte
// of the filter set, no CR and, while stacking, no ';'; read_key never
// gives 0 or 1, and 14 only after an ESC; every key counts as the
// caller's; waiting_key, while no '[' came, waits only for what may follow
// an ESC, and for 20 ms at most (only the rest of an ESC [ sequence is
// waited for without that bound); the door never ends (the carrier
// stays, the time is plenty); everything that arrived is taken; what goes
// back to a telnet client never holds a bare IAC.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "door/input.h"
#include "door/state.h"
#include "door/status.h"
#include "fuzz/caller_line.h"
#include "pc/clock.h"
#include "pc/com/fossil.h"
#include "pc/dos.h"
#include "pc/screen.h"
#include "serial/ansi.h"
#include "serial/line.h"

namespace {

// The lines a caller may be on (0-based FOSSIL ports).
enum Line : std::uint16_t { plain, telnet, utf8, telnet_utf8, line_count };

// How long the door waits for the rest of an escape sequence after its ESC.
constexpr std::int64_t escape_wait_ms = 20;

struct Harness {
    int door_end[line_count] = {};
    int far_end[line_count] = {};
    // A wait now is a finding, but an ESC's for up to 20 ms from then on;
    // a call of waiting_key that waited must give that ESC.
    bool waits_refused = false;
    std::int64_t refused_from_ms = 0;
    bool waited = false;
};

Harness harness;

// A test clock under which a wait with nothing left on the line ends the
// input instead of the door's time. Where waits are refused, the only one
// let through is an ESC's for the rest of its sequence, which the same
// call of waiting_key ends within its 20 ms.
class InputClock : public pc::TestClock {
  public:
    int idle_slices(int most_slices) override {
        if (harness.waits_refused) {
            if (milliseconds() - harness.refused_from_ms >= escape_wait_ms) std::abort();
            harness.waited = true;
            return pc::TestClock::idle_slices(most_slices);
        }
        const std::uint16_t port = door::state.line_port;
        if (fuzzing::line_is_quiet(port, harness.door_end[port])) throw fuzzing::InputUsedUp{};
        return pc::TestClock::idle_slices(most_slices);
    }
};

InputClock input_clock;

void connect_lines() {
    for (std::uint16_t port = 0; port < line_count; ++port)
        harness.far_end[port] = fuzzing::connect_far_end(port, &harness.door_end[port]);
    pc::line_devices.set_utf8(utf8, true);
    pc::line_devices.set_utf8(telnet_utf8, true);
}

// The line's talk starts afresh for each input.
void restart_line(std::uint16_t port) {
    if (port == telnet || port == telnet_utf8) pc::line_devices.start_telnet(port);
    if (port == utf8 || port == telnet_utf8) pc::line_devices.set_utf8(port, true);
}

std::string far_end_receives(std::uint16_t port) {
    return fuzzing::far_end_receives(harness.far_end[port]);
}

// Telnet on the way out: an IAC is doubled or starts an option command.
void check_telnet_wire(std::string_view wire) {
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<std::uint8_t>(wire[i]) != 255) continue;
        if (i + 1 >= wire.size()) std::abort();
        const auto verb = static_cast<std::uint8_t>(wire[i + 1]);
        if (verb == 255) {
            ++i;
        } else if (verb >= 251 && verb <= 254 && i + 2 < wire.size()) {
            i += 2;
        } else {
            std::abort();
        }
    }
}

bool filtered(std::uint8_t byte) {
    return byte != 8 && byte != 9 && byte != 13 && (byte < 32 || byte >= 127);
}

void check_line(const common::Text& line) {
    if (line.size() > 255) std::abort();
    for (std::size_t i = 0; i < line.size(); ++i) {
        const std::uint8_t byte = line.byte(i);
        if (filtered(byte) || byte == 8 || byte == 13) std::abort();
        if (byte == ';' && door::state.stacking_allowed) std::abort();
    }
}

void check_key(std::uint8_t key, std::uint8_t before) {
    if (key == 0 || key == 1 || (key == 14 && before != 27)) std::abort();
    if (!door::state.key_from_remote) std::abort();
}

enum class Reader : std::uint8_t { lines, keys, waiting_keys, all };

// The readers in turn until the input is used up.
void read_all(Reader reader, bool no_bracket) {
    std::uint8_t last_key = 0;
    for (int turn = 0;; ++turn) {
        Reader now = reader == Reader::all ? static_cast<Reader>(turn % 3) : reader;
        if (now == Reader::lines) {
            check_line(door::read_line());
            last_key = 13;
        } else if (now == Reader::keys) {
            const std::uint8_t key = door::read_key();
            check_key(key, last_key);
            last_key = key;
        } else {
            for (;;) {
                harness.waits_refused = no_bracket;
                harness.refused_from_ms = input_clock.milliseconds();
                harness.waited = false;
                const std::uint8_t key = door::waiting_key();
                if (harness.waited && key != 27) std::abort();
                if (key == 0) break;
                check_key(key, last_key);
                last_key = key;
            }
            harness.waits_refused = false;
            // Nothing waits now: the next read waits for more.
            const std::uint8_t key = door::read_key();
            check_key(key, last_key);
            last_key = key;
        }
    }
}

void set_up_caller(std::uint16_t port, std::uint8_t options) {
    fuzzing::set_up_caller(port);
    door::state.caller_ansi = (options & 0x20) != 0;
    door::state.colour_codes = door::state.caller_ansi;
    door::state.stacking_allowed = (options & 0x04) != 0;
    door::state.status_enabled = (options & 0x08) != 0;
    door::set_status_service(door::state.status_enabled ? door::status_service : nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    pc::reset_pc();
    pc::use_clock(&input_clock);
    connect_lines();
    for (std::uint16_t port = 0; port < line_count; ++port)
        if (!serial::line_open(false, port)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t options = data[0];
    const auto port = static_cast<std::uint16_t>(options & 0x03);
    const auto reader = static_cast<Reader>((options >> 6) & 0x03);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    pc::screen.reset();
    serial::reset_ansi();
    pc::screen.set_window(1, 1, 80, 24);
    set_up_caller(port, options);
    restart_line(port);
    far_end_receives(port);  // the telnet greeting
    fuzzing::far_end_types(harness.far_end[port], bytes);

    try {
        read_all(reader, bytes.find('[') == std::string_view::npos);
    } catch (const fuzzing::InputUsedUp&) {
    } catch (const pc::ProgramEnd&) {
        std::abort();  // neither the carrier nor the time ran out
    }
    harness.waits_refused = false;

    const std::string wire = far_end_receives(port);
    if (port == telnet || port == telnet_utf8) check_telnet_wire(wire);
    const int row = pc::screen.screen_cursor_row();
    const int column = pc::screen.screen_cursor_column();
    if (row < 1 || row > pc::screen.rows() || column < 1 || column > pc::screen.columns())
        std::abort();
    return 0;
}
