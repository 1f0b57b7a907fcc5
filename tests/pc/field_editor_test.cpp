// The field editor: what each editing key does to the text, what the field
// looks like, and how numbers out of their range are refused.
#include "pc/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "pc/speaker.h"
#include "tests/support/cell_print.h"
#include "tests/support/key_pacer.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::TestPc;

// Types a script in which a few bytes stand for editing keys: < Left,
// > Right, ^ Home, $ End, # Del, ! Ins; \b, \r and \x1b are Backspace,
// Enter and Escape.
void type_script(TestPc& pc, std::string_view script) {
    for (char c : script) {
        switch (c) {
            case '<':
                pc.type_extended(pc::scan::left);
                break;
            case '>':
                pc.type_extended(pc::scan::right);
                break;
            case '^':
                pc.type_extended(pc::scan::home);
                break;
            case '$':
                pc.type_extended(pc::scan::end);
                break;
            case '#':
                pc.type_extended(pc::scan::del);
                break;
            case '!':
                pc.type_extended(pc::scan::insert);
                break;
            default:
                pc.type_key({static_cast<std::uint8_t>(c), pc::scan::of_ascii(c)});
        }
    }
}

pc::FieldLayout layout(int width, std::string_view prompt = "Name: ") {
    return {prompt, 5, 3, width, 0x0F, 0x0B, 0x0F};
}

TEST(FieldEditor, EditingKeysChangeTheText) {
    struct Case {
        const char* what;
        const char* start;
        const char* keys;
        int width;
        const char* text;
        bool escaped;
        unsigned beeps;
    } cases[] = {
        {"Enter keeps the start", "abc", "\r", 10, "abc", false, 0},
        {"a printable first key replaces the start", "abc", "x\r", 10, "x", false, 0},
        {"a blank first key replaces it too", "abc", " y\r", 10, "y", false, 0},
        {"a move first keeps it: insert before the last", "abc", "<x\r", 10, "abxc", false, 0},
        {"Home and Del", "abc", "^#\r", 10, "bc", false, 0},
        {"Del at the end does nothing", "abc", "$#\r", 10, "abc", false, 0},
        {"Backspace at the end", "abc", "\b\r", 10, "ab", false, 0},
        {"Backspace at the start does nothing", "abc", "^\b\r", 10, "abc", false, 0},
        {"moves stop at both ends", "ab", "^<<x>>>y\r", 10, "xaby", false, 0},
        {"End after Home", "abc", "^$d\r", 10, "abcd", false, 0},
        {"Ins overwrites", "abc", "^!xy\r", 10, "xyc", false, 0},
        {"overwriting at the end appends", "abc", "$!d\r", 10, "abcd", false, 0},
        {"Ins again inserts", "abc", "^!x!y\r", 10, "xybc", false, 0},
        {"Escape gives the start back", "abc", "<\bz\x1b", 10, "abc", true, 0},
        {"blanks around are removed", "", "  ann  \r", 10, "ann", false, 0},
        {"the start is trimmed too", " x ", "\r", 10, "x", false, 0},
        {"a full field refuses with a beep", "", "abcd\r", 3, "abc", false, 1},
        {"a full field refuses in the middle too", "abc", "<x\r", 3, "abc", false, 1},
        {"other control bytes do nothing", "ab", "<\x01\t\r", 10, "ab", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        type_script(pc, c.keys);
        const pc::TextEntry entry = pc::edit_text(layout(c.width), c.start);
        EXPECT_EQ(entry.text, c.text);
        EXPECT_EQ(entry.escaped, c.escaped);
        EXPECT_EQ(pc::speaker.tones_started(), c.beeps);
        EXPECT_EQ(pc.keys_left(), 0u);
    }
}

TEST(FieldEditor, ThePromptAndFieldStandInVideoMemoryAndTheCursorComesBack) {
    TestPc pc;
    pc::screen.move_cursor(7, 20);
    pc::screen.hide_cursor();
    const std::string start("ab\x01", 3);  // a control byte shows as its letter
    testpc::KeyPacer pacer(pc);
    pc::use_clock(&pacer);
    pacer.keys("\r");
    pc::edit_text(layout(6), start);
    pc::use_clock(&pc.clock);

    const testpc::Shot& shot = pacer.at(0);
    EXPECT_EQ(shot.text(5, 1, 16), "  Name: abA     ");
    EXPECT_EQ(shot.attr(5, 3), 0x0F);
    EXPECT_EQ(shot.attr(5, 8), 0x0F);
    EXPECT_EQ(shot.attr(5, 9), 0x0B);
    EXPECT_EQ(shot.attr(5, 11), 0x0F);  // the control byte
    for (int column = 12; column <= 14; ++column) EXPECT_EQ(shot.attr(5, column), 0x0B);
    EXPECT_EQ(shot.attr(5, 15), 0x07) << "the field is 6 wide";
    // While editing, the cursor stood after the text, and now it is back.
    EXPECT_EQ(pc::screen.cursor_column(), 7);
    EXPECT_EQ(pc::screen.cursor_row(), 20);
    EXPECT_FALSE(pc::screen.cursor_visible());
}

// A field wider than the rest of its row scrolls: the cursor's byte stays
// in view, the field never runs past the screen's edge.
TEST(FieldEditor, AFieldPastTheScreensEdgeScrolls) {
    TestPc pc;
    const std::string prompt(60, 'P');
    type_script(pc, std::string(30, 'x') + "y\r");
    const pc::TextEntry entry = pc::edit_text({prompt, 1, 1, 50, 0x0F, 0x0B, 0x0F}, "");
    EXPECT_EQ(entry.text, std::string(30, 'x') + "y");
    // 20 columns are left for the field: the last 19 bytes and the cursor.
    EXPECT_EQ(TestPc::row(1), prompt + std::string(18, 'x') + "y");
    EXPECT_EQ(pc::screen.row_text(2), std::string(80, ' '));
}

TEST(FieldEditor, NumbersInTheirRangeAreTakenAndEscapeGivesTheStartBack) {
    struct Case {
        const char* what;
        const char* keys;
        std::int16_t low, high, start;
        std::int16_t value;
        bool escaped;
    } cases[] = {
        {"Enter on the start", "\r", 1, 99, 1, 1, false},
        {"a new number", "42\r", 1, 99, 1, 42, false},
        {"the lowest and highest", "1\r", 1, 4, 2, 1, false},
        {"negative numbers", "-3\r", -5, 5, 0, -3, false},
        {"blanks around a number", " 7 \r", 1, 99, 1, 7, false},
        {"Escape", "5\x1b", 1, 99, 3, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestPc pc;
        type_script(pc, c.keys);
        const auto entry =
            pc::read_signed(layout(5, "A rather long prompt here: "), c.low, c.high, c.start);
        EXPECT_EQ(entry.value, c.value);
        EXPECT_EQ(entry.escaped, c.escaped);
        EXPECT_EQ(pc.keys_left(), 0u);
    }

    TestPc pc;
    type_script(pc, "38400\r");
    const auto rate = pc::read_unsigned(layout(5), 0, 38400, 0);
    EXPECT_EQ(rate.value, 38400);
    EXPECT_FALSE(rate.escaped);
}

// What is refused: the notice covers prompt and field until a key comes,
// then the field is edited again from what was typed; a printable first
// key replaces that.
TEST(FieldEditor, AWrongNumberIsRefusedWithTheNoticeWhereItFits) {
    const char* wrong[] = {"38401", "x", "", "1 2", "-1"};
    for (const char* typed : wrong) {
        SCOPED_TRACE(typed);
        TestPc pc;
        testpc::KeyPacer pacer(pc);
        pc::use_clock(&pacer);
        const std::string prompt = "Locked Baud Rate (0=None): ";  // with its field, 32 wide
        pacer.keys(std::string("\b") + typed + "\r");
        const int notice = pacer.keys("k");
        const int again = pacer.keys("9600\r");
        const auto rate = pc::read_unsigned({prompt, 6, 1, 5, 0x0F, 0x0B, 0x0F}, 0, 38400, 0);
        pc::use_clock(&pc.clock);

        EXPECT_EQ(rate.value, 9600);
        EXPECT_EQ(pacer.at(notice).text(6, 1, 33), "Invalid number! Press any key... ");
        EXPECT_EQ(pacer.at(notice).attr(6, 1), 0x0F);
        EXPECT_EQ(pacer.at(notice).attr(6, 32), 0x0F);
        EXPECT_EQ(pacer.at(again).text(6, 1, 32), (prompt + typed + "     ").substr(0, 32));
        EXPECT_EQ(pc::speaker.tones_started(), 0u);
    }
}

TEST(FieldEditor, AWrongNumberInANarrowFieldOnlyRingsTheBell) {
    TestPc pc;
    testpc::KeyPacer pacer(pc);
    pc::use_clock(&pacer);
    const int first = pacer.keys("0\r");
    const int second = pacer.keys("5\r");
    // 28 + 2 columns, narrower than the notice's 32.
    const auto count = pc::read_signed(layout(2, "How Many Lines Is Your BBS: "), 1, 99, 1);
    pc::use_clock(&pc.clock);

    EXPECT_EQ(count.value, 5);
    EXPECT_EQ(pc::speaker.tones_started(), 1u);
    EXPECT_EQ(pacer.at(first).row(5), "  How Many Lines Is Your BBS: 1");
    EXPECT_EQ(pacer.at(second).row(5), "  How Many Lines Is Your BBS: 0");
}

}  // namespace
