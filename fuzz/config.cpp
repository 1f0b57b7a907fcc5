// The configuration reader fed any file as a node's configuration: it must
// take every line without a fault, and leave the settings the rest of the
// door indexes and draws with in their ranges.
#include "door/config.h"

#include <cstddef>
#include <cstdint>

#include "door/state.h"
#include "fuzz/file_input.h"
#include "pc/screen.h"

namespace {

constexpr const char* file_name = "STAKZ1.CFG";

bool known_bbs_type(std::uint8_t type) {
    for (std::uint8_t known :
         {door::bbs::none, door::bbs::pcboard12, door::bbs::wwiv, door::bbs::dorinfo,
          door::bbs::phoenix, door::bbs::wildcat, door::bbs::pcboard14, door::bbs::gap,
          door::bbs::spitfire, door::bbs::gt, door::bbs::door32}) {
        if (type == known) return true;
    }
    return false;
}

void check_settings() {
    const door::DoorState& s = door::state;
    // The colour tables are indexed by what they hold.
    for (std::uint8_t colour : s.fore_remap)
        if (colour > 15) fuzzing::fail("a foreground maps outside the 16 colours");
    for (std::uint8_t colour : s.back_remap)
        if (colour > 7) fuzzing::fail("a background maps outside the 8 colours");
    if (!known_bbs_type(s.bbs_type)) fuzzing::fail("a BBS type without a reader");
    // The local window is every row above the status row.
    if (s.screen_rows != pc::screen.rows() || s.screen_rows < 2)
        fuzzing::fail("the screen rows do not match the screen");
    if (s.screen_43_lines != pc::screen.font8x8()) fuzzing::fail("the font is not the one set");
    // COMDEVICE is kept without the blanks around it.
    const std::string_view device = s.com_device.view();
    if (!device.empty() && (static_cast<unsigned char>(device.front()) <= ' ' ||
                            static_cast<unsigned char>(device.back()) <= ' '))
        fuzzing::fail("the device keeps a blank at an end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::use_fixed_clock();
    pc::screen.reset();
    door::reset_state();
    fuzzing::put_file(file_name, data, size);
    // The file is there: the reader has no reason to end the program.
    if (fuzzing::ends_program([] { door::read_config(file_name); }))
        fuzzing::fail("the reader ended the program on an existing file");
    check_settings();
    return 0;
}
