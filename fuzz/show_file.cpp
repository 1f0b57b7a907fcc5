// A file shown to a caller page by page: any bytes as the file, and the
// caller's keys from a script, either answered at each wait (the caller
// types only when the door asks) or all typed ahead on the line before the
// listing starts (then the listing takes them between lines too). An input
// ends where the door would wait with nothing more to come.
//
// The input: an options byte (bit 0 the caller has ANSI, bit 1 the keys
// are typed ahead), the script's length (up to 63), the script (each byte
// picks one of the keys a caller answers with), then the file.
//
// Checked: what reaches the caller is the file's lines in order, each with
// its line end, with the More prompt before every 21st line and its clean-
// up after the key, up to where the caller stopped, aborted or the keys
// ran out, exactly as a reference listing of the same lines and keys
// gives; an abort may throw away output not sent yet, but ends with a
// line end after a part of the listing; the door never ends; the listing
// takes as many of the caller's keys as the reference does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "door/file_display.h"
#include "door/state.h"
#include "fuzz/caller_line.h"
#include "fuzz/file_input.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "serial/ansi.h"
#include "serial/line.h"

namespace {

constexpr std::uint16_t port = 0;
constexpr const char* file_name = "SHOWN.TXT";
constexpr std::uint8_t ctrl_c = 3, ctrl_k = 11, ctrl_s = 19;
// What a caller answers with: the prompt's choices either case, another
// key, the listing's control keys.
constexpr std::uint8_t answers[] = {'C', 'S',  'N',    's',    'n',   'x',
                                    ' ', '\r', ctrl_c, ctrl_k, ctrl_s};

struct Harness {
    int near_end = -1;
    int far_end = -1;
    std::deque<std::uint8_t> at_waits;  // typed one at a time when the door waits
};

Harness harness;

// At a wait with nothing on the line the caller types the next key of the
// script, if there is one left.
class ScriptClock : public pc::TestClock {
  public:
    int idle_slices(int most_slices) override {
        if (fuzzing::line_is_quiet(port, harness.near_end)) {
            if (harness.at_waits.empty()) throw fuzzing::InputUsedUp{};
            const char key = static_cast<char>(harness.at_waits.front());
            harness.at_waits.pop_front();
            fuzzing::far_end_types(harness.far_end, std::string_view(&key, 1));
        }
        return pc::TestClock::idle_slices(most_slices);
    }
};

ScriptClock script_clock;

// The file's lines as a text file reader gives them: a line ends at LF (a
// CR before it goes with it), keeps its first 255 bytes, and a Ctrl-Z ends
// the file.
std::vector<std::string> lines_of(std::string_view file) {
    file = file.substr(0, file.find('\x1a'));
    std::vector<std::string> lines;
    while (!file.empty()) {
        const std::size_t end = file.find('\n');
        std::string line(file.substr(0, end));
        if (end != file.npos && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line.substr(0, 255));
        file = end == file.npos ? std::string_view{} : file.substr(end + 1);
    }
    return lines;
}

// How a listing ended.
enum class End { done, aborted, keys_ran_out };

struct Listing {
    std::string wire;  // what the caller gets
    End end = End::done;
    std::size_t keys_taken = 0;
};

// The listing as the caller must see it: 20 lines a page, the More prompt
// before the next, S stopping and N going on without prompts; typed-ahead
// keys are taken one after each line, Ctrl-S holding until the next key,
// Ctrl-K or Ctrl-C aborting.
Listing reference_listing(const std::vector<std::string>& lines, std::deque<std::uint8_t> keys,
                          bool typed_ahead, bool ansi) {
    const std::string prompt = "More: [C]ontinue, [S]top, [N]on-stop? ";
    const std::string back(prompt.size(), '\b');
    const std::string clean_up =
        ansi ? back + "\x1b[K" : back + std::string(prompt.size(), ' ') + back;
    Listing listing;
    const auto next_key = [&](std::uint8_t& key) {
        if (keys.empty()) return false;
        key = keys.front();
        keys.pop_front();
        ++listing.keys_taken;
        return true;
    };
    int page_count = 1;
    bool stop = false, non_stop = false;
    std::uint8_t last_key = 0;
    for (std::size_t i = 0; i < lines.size() && !stop; ++i) {
        if (page_count == 21 && !non_stop) {
            listing.wire += prompt;
            std::uint8_t key = 0;
            if (!next_key(key)) {
                listing.end = End::keys_ran_out;
                return listing;
            }
            listing.wire += clean_up;
            page_count = 1;
            stop = key == 'S' || key == 's';
            non_stop = key == 'N' || key == 'n';
        }
        ++page_count;
        if (!stop) listing.wire += lines[i] + "\n\r";
        if (typed_ahead && !keys.empty()) next_key(last_key);
        if (last_key == ctrl_s && !next_key(last_key)) {
            listing.end = End::keys_ran_out;
            return listing;
        }
        if (last_key == ctrl_k || last_key == ctrl_c) {
            listing.end = End::aborted;
            return listing;
        }
    }
    return listing;
}

void check_wire(const std::string& wire, const Listing& expected, bool ran_out) {
    if (ran_out != (expected.end == End::keys_ran_out))
        fuzzing::fail("the listing waited where the reference did not, or did not where it did");
    if (expected.end != End::aborted) {
        if (wire != expected.wire) fuzzing::fail("the caller got other bytes than the listing");
        return;
    }
    // The abort throws away what was not on its way yet, then ends the line.
    if (!wire.ends_with("\r\n") || !expected.wire.starts_with(wire.substr(0, wire.size() - 2)))
        fuzzing::fail("an aborted listing is not a part of the listing and a line end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    pc::reset_pc();
    script_clock.set(pc::Date{1991, 2, 1, 5}, pc::TimeOfDay{13, 30, 0, 0});
    pc::use_clock(&script_clock);
    harness.far_end = fuzzing::connect_far_end(port, &harness.near_end);
    if (!serial::line_open(false, port)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool ansi = (data[0] & 0x01) != 0;
    const bool typed_ahead = (data[0] & 0x02) != 0;
    const std::size_t script_size = std::min<std::size_t>(data[1] & 0x3F, size - 2);
    std::deque<std::uint8_t> keys;
    for (std::size_t i = 0; i < script_size; ++i)
        keys.push_back(answers[data[2 + i] % sizeof answers]);
    const std::uint8_t* file = data + 2 + script_size;
    const std::size_t file_size = size - 2 - script_size;
    fuzzing::put_file(file_name, file, file_size);

    pc::screen.reset();
    serial::reset_ansi();
    pc::keyboard.reset();
    fuzzing::set_up_caller(port);
    door::state.caller_ansi = ansi;
    fuzzing::far_end_receives(harness.far_end);
    harness.at_waits.clear();
    if (typed_ahead) {
        const std::string typed(keys.begin(), keys.end());
        fuzzing::far_end_types(harness.far_end, typed);
        // They arrived while the door waited: the listing's first key check
        // looks at the line.
        pc::wait_for_event(0);
    } else {
        harness.at_waits = keys;
    }

    bool ran_out = false;
    pc::clear_exit_handlers();
    try {
        door::show_file(file_name);
    } catch (const fuzzing::InputUsedUp&) {
        ran_out = true;
    } catch (const pc::ProgramEnd&) {
        fuzzing::fail("the door ended during a listing");
    }
    const Listing expected = reference_listing(
        lines_of(std::string_view(reinterpret_cast<const char*>(file), file_size)), keys,
        typed_ahead, ansi);
    check_wire(fuzzing::far_end_receives(harness.far_end), expected, ran_out);

    // The keys the listing did not take, thrown away for the next input.
    std::size_t unread = harness.at_waits.size();
    pc::wait_for_event(0);  // the next look finds every key still on the line
    for (std::uint8_t byte = 0; serial::line_read_char(byte);) ++unread;
    if (!ran_out && unread != keys.size() - expected.keys_taken)
        fuzzing::fail("the listing took other keys than the caller's answers");
    return 0;
}
