// Line entry from the keyboard with echo on the screen.
#include "pc/line_editor.h"

#include <algorithm>
#include <cstdint>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"

namespace pc {

namespace {

// Gathers whole keystrokes into a line until Enter, echoing each accepted byte so that the line
// and the screen change together.
constexpr std::uint8_t backspace = 8, enter = 13;

}  // namespace

common::Text edit_line(std::size_t capacity) {
    // The clamp keeps push_back within what a Text can hold, whatever the caller asks for.
    capacity = std::min(capacity, common::Text::capacity);
    common::Text line;
    for (;;) {
        const Keystroke key = keyboard.read_keystroke();
        if (key.ascii == enter) break;
        if (key.ascii == backspace) {
            // Without this, rubbing out would eat into a prompt standing before the entry.
            if (line.empty()) continue;
            line.pop_back();
            screen.write("\b \b");
        } else if (key.ascii >= 32) {
            if (line.size() == capacity) {
                speaker.beep();
                continue;
            }
            line.push_back(static_cast<char>(key.ascii));
            screen.write_char(key.ascii);
        }
    }
    screen.write("\r\n");
    return line;
}

}  // namespace pc
