// Line entry from the keyboard: what is kept, what is shown, and the keys
// it ignores.
#include "pc/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// One key of a script: a typed byte, or an extended key by its scan code.
struct Key {
    std::uint8_t ascii = 0, scan = 0;
};
std::vector<Key> bytes(std::string_view typed) {
    std::vector<Key> keys;
    for (char c : typed) keys.push_back({static_cast<std::uint8_t>(c), 0});
    return keys;
}
std::vector<Key> operator+(std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const std::vector<Key> left{{0, pc::scan::left}}, f1{{0, pc::scan::f1}}, del{{0, pc::scan::del}};

TEST(LineEditor, KeepsTypedBytesAndIgnoresTheRest) {
    struct Case {
        const char* what;
        std::vector<Key> keys;  // Enter follows
        std::size_t capacity;
        std::string line;  // also what the row shows after the prompt
        unsigned beeps;
    };
    const Case cases[] = {
        {"code page 437 letters", bytes("Jos\x82 \x8e\xa4\xe1"), 30, "Jos\x82 \x8e\xa4\xe1", 0},
        {"extended keys type nothing", bytes("ab") + left + f1 + del + bytes("c"), 30, "abc", 0},
        {"control bytes are ignored", bytes("a\x01\x1b\t\x0e\nb"), 30, "ab", 0},
        {"backspace rubs out", bytes("abx\bc"), 30, "abc", 0},
        {"backspace on an empty line", bytes("\b\bok"), 30, "ok", 0},
        {"a full line beeps", bytes("abcdefg"), 5, "abcde", 2},
        {"room again after a backspace", bytes("abcdef\bXY"), 5, "abcdX", 2},
        {"nothing typed", {}, 30, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        for (const Key& k : c.keys) pc.type_key({k.ascii, k.scan});
        pc.type("\r");
        pc::screen.write(">");

        EXPECT_EQ(pc::edit_line(c.capacity).str(), c.line);

        EXPECT_EQ(TestPc::row(1), ">" + c.line);
        EXPECT_EQ(pc::screen.cursor_row(), 2) << "Enter moves to the next line";
        EXPECT_EQ(pc::screen.cursor_column(), 1);
        EXPECT_EQ(pc::speaker.tones_started(), c.beeps);
        EXPECT_EQ(pc.keys_left(), 0u);
    }
}

}  // namespace
