/*
 * Builds the whole list of keystrokes before its one call to send; an extended key carries ASCII 0
 * beside its scan code.
 */
#include "tests/support/test_viewer.h"

namespace testpc {

void TestViewer::type(std::string_view ascii) {
    std::vector<pc::Keystroke> keys;
    for (char c : ascii) {
        const auto byte = static_cast<std::uint8_t>(c);
        keys.push_back({byte, pc::scan::of_ascii(byte)});
    }
    send(keys);
}

void TestViewer::type_extended(std::uint8_t scan, int times) {
    send(std::vector<pc::Keystroke>(static_cast<std::size_t>(times), pc::Keystroke{0, scan}));
}

}  // namespace testpc
