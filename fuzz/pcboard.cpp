// The two readers of PCBOARD.SYS fed any file, each input read by both as
// a PCBoard 12 and a PCBoard 14 system file. A file shorter than its
// record is a run-time error, the one end a reader may choose for a file
// that is there; any other file fills the caller's fields without a fault
// and without a control byte in the name.
#include "door/pcboard.h"

#include <cstddef>
#include <cstdint>

#include "door/state.h"
#include "fuzz/caller_names.h"
#include "fuzz/file_input.h"
#include "pc/dos.h"
#include "pc/screen.h"

namespace {

constexpr const char* file_name = "PCBOARD.SYS";
constexpr std::size_t record_size = 128;

void read_as(void (*reader)(), std::size_t size) {
    door::reset_state();
    door::state.bbs_file = file_name;
    const bool ended = fuzzing::ends_program(reader);
    if (ended != (size < record_size)) fuzzing::fail("a reader ended on a whole record");
    if (ended && pc::exit_code() != 100) fuzzing::fail("a short file ended without error 100");
    if (!ended) fuzzing::check_caller_names();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::use_fixed_clock();
    pc::screen.reset();
    fuzzing::put_file(file_name, data, size);
    read_as(door::read_pcboard12, size);
    // PCBoard 12 keeps the minutes to a byte.
    if (size >= record_size && (door::state.time_allowed < 0 || door::state.time_allowed > 255))
        fuzzing::fail("PCBoard 12 minutes outside 0 to 255");
    read_as(door::read_pcboard14, size);
    return 0;
}
