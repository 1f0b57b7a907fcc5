// Until the Windows console is built: a console without a terminal, as a
// headless PC has, for the tests that link against the PC without it.
#include "pc/console.h"

namespace pc {

Console console;

bool Console::reads_keys() {
    return false;
}
void Console::refresh() {}
void Console::poll_input() {}
void Console::discard_input() {}
void Console::resume() {}
void Console::lend_raw() {}
std::size_t Console::read_lent(char*, std::size_t) {
    return 0;
}
void Console::write_lent(std::string_view) {}
bool Console::size(int&, int&) {
    return false;
}
bool Console::child_descriptors(int&, int&) {
    return false;
}

}  // namespace pc
