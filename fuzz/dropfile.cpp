// The readers of the text drop files fed any file: each input is read by
// every reader in turn, as if the BBS of each type had left it, so that a
// real DOOR.SYS among the seeds is also a strange CHAIN.TXT. A file that is
// there is never a reason to stop: whatever it holds, each reader must
// fill the caller's fields without a fault, with no control byte in the
// name, and name a line the door can open.
#include "door/dropfile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/state.h"
#include "fuzz/caller_names.h"
#include "fuzz/file_input.h"
#include "pc/dos.h"
#include "pc/screen.h"

namespace {

constexpr const char* file_name = "DROP.SYS";

// "n" of a handle: digits only, at least one.
bool is_handle(std::string_view digits) {
    return !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
}

// What a reader may leave as the device of the line: the configured one
// (none here), the door's standard input and output, or a handle.
void check_device() {
    std::string_view device = door::state.com_device.view();
    if (device.empty() || device == "STDIO") return;
    if (device.starts_with("TELNET ")) device.remove_prefix(7);
    if (device.starts_with("FD ") && is_handle(device.substr(3))) return;
    fuzzing::fail("a device the line cannot open");
}

void read_as(void (*reader)()) {
    // The settings a reader starts from, as the configuration left them.
    door::reset_state();
    door::state.bbs_file = file_name;
    if (fuzzing::ends_program(reader)) fuzzing::fail("a reader stopped on an existing file");
    check_device();
    fuzzing::check_caller_names();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::use_fixed_clock();
    // The DORINFO reader takes the node from the first parameter.
    static const bool command_line = (pc::set_command_line({"3"}), true);
    (void)command_line;
    pc::screen.reset();
    fuzzing::put_file(file_name, data, size);
    for (void (*reader)() :
         {door::read_dorinfo, door::read_wwiv, door::read_phoenix, door::read_wildcat,
          door::read_gap, door::read_spitfire, door::read_gt_power, door::read_door32}) {
        read_as(reader);
    }
    return 0;
}
