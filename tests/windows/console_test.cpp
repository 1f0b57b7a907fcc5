// The Windows console: key events into BIOS keystrokes, PC attributes into
// console attributes, and the screen drawn on a console screen buffer,
// read back cell by cell. A console is needed for the drawing; a test
// program run without one (as under ctest) runs that test again in a
// pseudo console of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "pc/cp437.h"
#include "pc/screen.h"
#include "pc/windows/console_drawing.h"
#include "pc/windows/console_keys.h"

namespace {

using pc::Keystroke;
using pc::windows::key_of_record;

// The event's own scan code is left at 0, so the scan codes expected below have to come from the
// virtual key, the character and the state bits.
KEY_EVENT_RECORD key_down(WORD vk, wchar_t typed, DWORD state = 0) {
    KEY_EVENT_RECORD event{};
    event.bKeyDown = TRUE;
    event.wRepeatCount = 1;
    event.wVirtualKeyCode = vk;
    event.uChar.UnicodeChar = typed;
    event.dwControlKeyState = state;
    return event;
}

// When gives is false the event must yield no keystroke, and key is then left empty and not
// compared.
struct KeyCase {
    const char* name;
    KEY_EVENT_RECORD event;
    bool gives;
    Keystroke key;
};

// An ascii of 0 marks a key without a character, which is told by its scan code alone. Where there
// is a character, the scan code follows the character rather than the key pressed: AltGr with Q
// typing @ expects 3, the code of the 2 key, and not Q's 16.
TEST(WindowsConsoleKeys, KeyEventsBecomeBiosKeystrokes) {
    const DWORD shift = SHIFT_PRESSED, ctrl = LEFT_CTRL_PRESSED, alt = LEFT_ALT_PRESSED;
    // The release of Alt is the one release that gives a key, because it carries the character
    // composed on the keypad. U+2665 is the heart, byte 3 in code page 437, so {3, 0} is expected;
    // the release of A below carries a character too and must give nothing.
    KEY_EVENT_RECORD alt_released = key_down(VK_MENU, 0x2665);
    alt_released.bKeyDown = FALSE;
    KEY_EVENT_RECORD a_released = key_down('A', L'a');
    a_released.bKeyDown = FALSE;
    // The modifiers choose between codes for one key: F1 is 59 plain and 84 with Shift, F10 is 68
    // plain and 113 with Alt. Ctrl and Alt together count as AltGr, so the typed character wins
    // over the Alt code. A control key that arrives without its character still gets it, as Ctrl-A
    // gives 1.
    const KeyCase cases[] = {
        {"up", key_down(VK_UP, 0), true, {0, 72}},
        {"down", key_down(VK_DOWN, 0), true, {0, 80}},
        {"left", key_down(VK_LEFT, 0), true, {0, 75}},
        {"right", key_down(VK_RIGHT, 0, ENHANCED_KEY), true, {0, 77}},
        {"home", key_down(VK_HOME, 0), true, {0, 71}},
        {"end", key_down(VK_END, 0), true, {0, 79}},
        {"page up", key_down(VK_PRIOR, 0), true, {0, 73}},
        {"page down", key_down(VK_NEXT, 0), true, {0, 81}},
        {"insert", key_down(VK_INSERT, 0), true, {0, 82}},
        {"delete", key_down(VK_DELETE, 0), true, {0, 83}},
        {"shifted arrow", key_down(VK_UP, 0, shift), true, {0, 72}},
        {"F1", key_down(VK_F1, 0), true, {0, 59}},
        {"F10", key_down(VK_F10, 0), true, {0, 68}},
        {"F12", key_down(VK_F12, 0), true, {0, 134}},
        {"Shift-F1", key_down(VK_F1, 0, shift), true, {0, 84}},
        {"Ctrl-F2", key_down(VK_F2, 0, ctrl), true, {0, 95}},
        {"Alt-F10", key_down(VK_F10, 0, alt), true, {0, 113}},
        {"Alt-A", key_down('A', L'a', alt), true, {0, 30}},
        {"Alt-Z without a character", key_down('Z', 0, RIGHT_ALT_PRESSED), true, {0, 44}},
        {"Alt-Shift-Q", key_down('Q', L'Q', alt | shift), true, {0, 16}},
        {"Alt-1", key_down('1', L'1', alt), true, {0, 120}},
        {"Alt-0", key_down('0', L'0', alt), true, {0, 129}},
        {"Alt-minus", key_down(VK_OEM_MINUS, L'-', alt), true, {0, 130}},
        {"Alt-equals", key_down(VK_OEM_PLUS, L'=', alt), true, {0, 131}},
        {"AltGr types its character", key_down('Q', L'@', alt | ctrl), true, {'@', 3}},
        {"Ctrl-A", key_down('A', 1, ctrl), true, {1, 30}},
        {"Ctrl-C", key_down('C', 3, ctrl), true, {3, 46}},
        {"Ctrl-Z", key_down('Z', 26, RIGHT_CTRL_PRESSED), true, {26, 44}},
        {"Ctrl-A without a character", key_down('A', 0, ctrl), true, {1, 30}},
        {"Ctrl-@", key_down('2', 0, ctrl | shift), true, {0, 3}},
        {"a", key_down('A', L'a'), true, {'a', 30}},
        {"Shift-A", key_down('A', L'A', shift), true, {'A', 30}},
        {"Caps Lock a", key_down('A', L'A', CAPSLOCK_ON), true, {'A', 30}},
        {"1", key_down('1', L'1'), true, {'1', 2}},
        {"Shift-1", key_down('1', L'!', shift), true, {'!', 2}},
        {"space", key_down(VK_SPACE, L' '), true, {' ', 57}},
        {"keypad 7 with Num Lock", key_down(VK_NUMPAD7, L'7', NUMLOCK_ON), true, {'7', 8}},
        {"Enter", key_down(VK_RETURN, 13), true, {13, 28}},
        {"keypad Enter", key_down(VK_RETURN, 13, ENHANCED_KEY), true, {13, 28}},
        {"Esc", key_down(VK_ESCAPE, 27), true, {27, 1}},
        {"Esc without its character", key_down(VK_ESCAPE, 0), true, {27, 1}},
        {"Enter without its character", key_down(VK_RETURN, 0), true, {13, 28}},
        {"Backspace", key_down(VK_BACK, 8), true, {8, 14}},
        {"Tab", key_down(VK_TAB, 9), true, {9, 15}},
        {"Shift-Tab", key_down(VK_TAB, 9, shift), true, {0, 15}},
        {"e acute", key_down('E', 0x00E9), true, {0x82, 0}},
        {"composed with Alt on the keypad", alt_released, true, {3, 0}},
        {"no CP437 byte", key_down('E', 0x20AC), false, {}},
        {"a key's release", a_released, false, {}},
        {"Shift alone", key_down(VK_SHIFT, 0, shift), false, {}},
        {"Alt alone", key_down(VK_MENU, 0, alt), false, {}},
        {"Alt and a key with no Alt code", key_down(VK_OEM_PERIOD, L'.', alt), true, {'.', 52}},
    };
    for (const KeyCase& c : cases) {
        // No case expects 0xEE, so a call that reports a key without filling in both halves fails
        // the comparison.
        Keystroke key{0xEE, 0xEE};
        const bool gives = key_of_record(c.event, key);
        EXPECT_EQ(gives, c.gives) << c.name;
        // The halves are compared only if a key was both given and expected; a wrong answer is
        // already reported by the line above.
        if (gives && c.gives) {
            EXPECT_EQ(key.ascii, c.key.ascii) << c.name;
            EXPECT_EQ(key.scan, c.key.scan) << c.name;
        }
    }
}

// One held variable goes through all the calls, so each step depends on the ones before it: a
// press counts only against the buttons that were down at the previous event.
TEST(WindowsConsoleKeys, MouseButtonPressesAreEnterAndEscapeOnce) {
    // Flags of 0 are what Windows sends for a press or a release; movement and the wheel set a
    // flag of their own.
    auto mouse = [](DWORD buttons, DWORD flags = 0) {
        MOUSE_EVENT_RECORD event{};
        event.dwButtonState = buttons;
        event.dwEventFlags = flags;
        return event;
    };
    DWORD held = 0;
    Keystroke key;
    ASSERT_TRUE(pc::windows::key_of_mouse(mouse(FROM_LEFT_1ST_BUTTON_PRESSED), held, key));
    EXPECT_EQ(key, (Keystroke{13, 28}));
    // Held and moved: no second key; released: none.
    EXPECT_FALSE(
        pc::windows::key_of_mouse(mouse(FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_MOVED), held, key));
    EXPECT_FALSE(pc::windows::key_of_mouse(mouse(0), held, key));
    // This press gives a key because the release just before it left no button held.
    ASSERT_TRUE(pc::windows::key_of_mouse(mouse(RIGHTMOST_BUTTON_PRESSED), held, key));
    EXPECT_EQ(key, (Keystroke{27, 1}));
    EXPECT_FALSE(pc::windows::key_of_mouse(mouse(0), held, key));
    // A wheel's turn is not a button, though its state word is not 0.
    EXPECT_FALSE(pc::windows::key_of_mouse(
        mouse(0x00780000 | FROM_LEFT_1ST_BUTTON_PRESSED, MOUSE_WHEELED), held, key));
    // The second button from the left has no key, even when freshly pressed.
    EXPECT_FALSE(pc::windows::key_of_mouse(mouse(FROM_LEFT_2ND_BUTTON_PRESSED), held, key));
}

// PC and console attributes put the colour bits in the same order, so in colour a value passes
// unchanged except for bit 7. With blinking on that bit is dropped: 0xC7 becomes 0x47. In
// monochrome the colours turn into greys, and a dark colour may become black: 0x71, blue on light
// grey, gives 0x70.
TEST(WindowsConsoleDrawing, PcAttributesBecomeConsoleAttributes) {
    struct Case {
        std::uint8_t attr;
        bool blink, mono;
        WORD console;
    } const cases[] = {
        {0x07, true, false, 0x07},
        {0x1E, true, false,
         FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
        {0x4F, true, false, 0x4F},
        {0xC7, true, false, 0x47},   // blinking: the background stays dark
        {0xC7, false, false, 0xC7},  // blink off: a bright background
        {0xF0, false, false, 0xF0},
        {0x1E, true, true, 0x0F},  // yellow on blue in grey: white on black
        {0x71, true, true, 0x70},
        {0x09, true, true, 0x08},  // light blue: dark grey
        {0x0C, true, true, 0x07},  // light red: light grey
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::windows::attribute_of(c.attr, c.blink, c.mono), c.console)
            << std::hex << int(c.attr) << " blink " << c.blink << " mono " << c.mono;
}

// ---- Drawing on a screen buffer ----------------------------------------

constexpr const char* inside_variable = "FLIPSTK_TEST_IN_PSEUDO_CONSOLE";

// GetConsoleMode fails on a handle that is not a console, so standard input redirected from a pipe
// or a file counts as having none.
bool has_console() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Runs this program's test of that name again in a pseudo console and
// gives its exit code; what it wrote comes back in `output`.
DWORD run_in_pseudo_console(const std::string& test, std::string& output) {
    // The console reads its input from in_read and writes its output to out_write; this function
    // keeps the other two ends, and reads only out_read.
    HANDLE in_read, in_write, out_read, out_write;
    if (!CreatePipe(&in_read, &in_write, nullptr, 0) ||
        !CreatePipe(&out_read, &out_write, nullptr, 0))
        return 1000;
    HPCON console{};
    if (CreatePseudoConsole(COORD{80, 25}, in_read, out_write, 0, &console) != S_OK) return 1001;
    // The output has to be read while the child runs: a full pipe would block the console, and
    // with it the child and the closing of the console. The thread appends to output, so the
    // caller may look at it only after the join below.
    std::thread drain([&] {
        char bytes[4096];
        DWORD got = 0;
        while (ReadFile(out_read, bytes, sizeof bytes, &got, nullptr) && got > 0)
            output.append(bytes, got);
    });
    // The first call is meant to fail and only reports the size needed. The list then lives in
    // list_memory, which must stay alive and unmoved until the list is deleted.
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string list_memory(size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    InitializeProcThreadAttributeList(list, 1, 0, &size);
    // For this attribute the value passed is the console handle itself, not a pointer to it.
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console,
                              nullptr, nullptr);
    STARTUPINFOEXW start{};
    // The size is that of the extended structure; together with EXTENDED_STARTUPINFO_PRESENT it
    // makes CreateProcessW read the attribute list behind the plain fields.
    start.StartupInfo.cb = sizeof start;
    start.lpAttributeList = list;
    wchar_t program[MAX_PATH];
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    // The path is quoted because it may contain spaces. The string is not const, since
    // CreateProcessW may write into its command line. The test's name is widened character by
    // character, which holds for ASCII names.
    std::wstring command = L"\"" + std::wstring(program) + L"\" --gtest_filter=" +
                           std::wstring(test.begin(), test.end());
    // The child inherits the environment as it is at its start, so the variable is set before
    // CreateProcessW and removed afterwards. It tells draws_here in the child to draw and not to
    // start yet another child.
    SetEnvironmentVariableA(inside_variable, "1");
    PROCESS_INFORMATION child{};
    // Codes from 1000 up mark trouble in this function rather than the child's own result: 1000
    // for the pipes, 1001 for the console, and 1002 when no child started or it did not end within
    // a minute.
    DWORD code = 1002;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &start.StartupInfo,
                       &child)) {
        if (WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(child.hProcess, &code);
        else
            TerminateProcess(child.hProcess, 1003);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    SetEnvironmentVariableA(inside_variable, nullptr);
    DeleteProcThreadAttributeList(list);
    // The order matters here. The console is closed while the thread still reads, since it may
    // write a last time. Then our copy of the write end goes, because the thread's ReadFile ends
    // only when no writer is left. out_read is closed after the join, as the thread uses it until
    // then.
    ClosePseudoConsole(console);
    CloseHandle(out_write);
    CloseHandle(in_read);
    drain.join();
    CloseHandle(out_read);
    CloseHandle(in_write);
    return code;
}

// Each drawing test first asks draws_here and returns at once if it says no, then calls
// start_picture, changes the global pc::screen, draws it with draw_picture and reads the buffer
// back.
class WindowsConsoleBuffer : public ::testing::Test {
  protected:
    // Whether this run draws; otherwise it ran itself in a pseudo console.
    bool draws_here() {
        // The variable is checked as well, so that a child never starts a further child, even if
        // its standard input does not look like a console.
        if (has_console() || std::getenv(inside_variable) != nullptr) return true;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::string output;
        // The child's exit code of 0 stands for the whole test having passed there; on failure its
        // output is shown as this test's message.
        EXPECT_EQ(run_in_pseudo_console(name, output), 0u) << output;
        return false;
    }

    // The screen is global, so it is reset before and after each test to keep cells, blink and
    // mode from leaking. Creating the buffer fails without a console, and that is not checked here
    // because SetUp runs before draws_here has decided where to draw.
    void SetUp() override {
        pc::screen.reset();
        buffer_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
    }
    void TearDown() override {
        if (buffer_ != INVALID_HANDLE_VALUE) CloseHandle(buffer_);
        pc::screen.reset();
    }

    // Makes the buffer 80 by 25 and starts a picture on it.
    void start_picture() {
        ASSERT_NE(buffer_, INVALID_HANDLE_VALUE) << GetLastError();
        // The result is not looked at; the size noted from the buffer is asserted just below
        // instead.
        SetConsoleScreenBufferSize(buffer_, COORD{80, 25});
        ASSERT_TRUE(pc::windows::note_window_size(buffer_, picture_));
        ASSERT_EQ(picture_.terminal_lines(), 25);
        ASSERT_EQ(picture_.terminal_columns(), 80);
    }

    // Rows and columns count from 1 as on pc::screen, the console's from 0, and its rectangles
    // include both corners: row 25, column 80 is read at Y 24, X 79.
    CHAR_INFO cell_at(int row, int column) {
        CHAR_INFO cell{};
        SMALL_RECT rect{static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1),
                        static_cast<SHORT>(column - 1), static_cast<SHORT>(row - 1)};
        EXPECT_TRUE(ReadConsoleOutputW(buffer_, &cell, COORD{1, 1}, COORD{0, 0}, &rect));
        return cell;
    }
    void expect_cell(int row, int column, char32_t ch, WORD attr) {
        const CHAR_INFO cell = cell_at(row, column);
        EXPECT_EQ(cell.Char.UnicodeChar, static_cast<WCHAR>(ch)) << row << "," << column;
        EXPECT_EQ(cell.Attributes, attr) << row << "," << column;
    }

    HANDLE buffer_ = INVALID_HANDLE_VALUE;
    // It keeps what was drawn last, so one picture has to serve all the draws of a test for
    // unchanged cells to be skipped.
    pc::ConsolePicture picture_;
};

TEST_F(WindowsConsoleBuffer, CellsAreWrittenAsGlyphsInTheirColours) {
    if (!draws_here()) return;
    start_picture();
    // With blinking off, bit 7 means a bright background, so the 0xC7 cell below is expected back
    // unchanged.
    pc::screen.set_blink(false);
    pc::screen.put_cell(1, 1, {3, 0x1E});  // a heart
    pc::screen.write_at(2, 5, "Hi", 0x4F);
    pc::screen.put_cell(3, 1, {'A', 0xC7});  // a bright background
    pc::screen.put_cell(25, 80, {0xC9, 0x0A});
    // Byte 0 must come out as a blank, as the check of this cell expects.
    pc::screen.put_cell(10, 40, {0, 0x07});
    pc::screen.put_cell(11, 40, {0xFE, 0x70});
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    expect_cell(1, 1, U'\u2665', 0x1E);
    expect_cell(1, 2, U' ', 0x07);
    expect_cell(2, 5, U'H', 0x4F);
    expect_cell(2, 6, U'i', 0x4F);
    expect_cell(3, 1, U'A', 0xC7);
    expect_cell(25, 80, U'\u2554', 0x0A);
    expect_cell(10, 40, U' ', 0x07);
    expect_cell(11, 40, U'\u25A0', 0x70);
    // Every byte's glyph on one row after another.
    for (int byte = 0; byte < 256; ++byte)
        pc::screen.put_cell(12 + byte / 80, 1 + byte % 80, {static_cast<std::uint8_t>(byte), 0x07});
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    // The 256 bytes fill rows 12 to 14 and 16 cells of row 15. Reading four whole rows makes the
    // byte its own index: byte 200 is on row 14, column 41, and 2 * 80 + 40 is 200.
    CHAR_INFO rows[4 * 80]{};
    SMALL_RECT rect{0, 11, 79, 14};
    ASSERT_TRUE(ReadConsoleOutputW(buffer_, rows, COORD{80, 4}, COORD{0, 0}, &rect));
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph =
            byte == 0 ? U' ' : pc::cp437_to_unicode(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(rows[byte].Char.UnicodeChar, static_cast<WCHAR>(glyph)) << byte;
        EXPECT_EQ(rows[byte].Attributes, 0x07) << byte;
    }
    // Blink on again: the same bright background shows dark.
    pc::screen.set_blink(true);
    // No cell was written since the last draw, so the change of blink alone must cause this one.
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    expect_cell(3, 1, U'A', 0x47);
}

TEST_F(WindowsConsoleBuffer, OnlyChangedCellsAreDrawnAgain) {
    if (!draws_here()) return;
    start_picture();
    pc::screen.write_at(5, 1, "abc", 0x07);
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    // A mark made behind the picture's back stays while its cell does not
    // change on the screen.
    CHAR_INFO mark{};
    mark.Char.UnicodeChar = L'Z';
    mark.Attributes = 0x2E;
    SMALL_RECT rect{1, 4, 1, 4};  // row 5, column 2
    ASSERT_TRUE(WriteConsoleOutputW(buffer_, &mark, COORD{1, 1}, COORD{0, 0}, &rect));
    // The return value tells whether anything was drawn.
    EXPECT_FALSE(pc::windows::draw_picture(buffer_, picture_));  // nothing changed
    pc::screen.put_cell(5, 3, {'X', 0x1F});
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    expect_cell(5, 1, U'a', 0x07);
    expect_cell(5, 2, U'Z', 0x2E);
    expect_cell(5, 3, U'X', 0x1F);
    // A full redraw paints every cell again.
    picture_.redraw_all();
    // Nothing on the screen changed here; the draw happens, and wipes out the mark, because
    // redraw_all forgot what was already shown.
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    expect_cell(5, 2, U'b', 0x07);
}

TEST_F(WindowsConsoleBuffer, MonochromeModesShowGreys) {
    if (!draws_here()) return;
    start_picture();
    // Mode 2 is the PC's 80 by 25 text mode in greys. Both attributes also stand in the table of
    // attribute cases, so this checks that the drawing passes the mode on.
    pc::screen.set_text_mode(2);
    pc::screen.put_cell(1, 1, {'M', 0x1E});
    pc::screen.put_cell(1, 2, {'N', 0x71});
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    expect_cell(1, 1, U'M', 0x0F);
    expect_cell(1, 2, U'N', 0x70);
}

TEST_F(WindowsConsoleBuffer, TheCursorIsPlacedAndShownOrHidden) {
    if (!draws_here()) return;
    start_picture();
    // move_cursor takes the column first, unlike put_cell and write_at: column 7, row 4 is X 6, Y
    // 3 on the console.
    pc::screen.move_cursor(7, 4);
    pc::windows::draw_picture(buffer_, picture_);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    EXPECT_EQ(info.dwCursorPosition.X, 6);
    EXPECT_EQ(info.dwCursorPosition.Y, 3);
    CONSOLE_CURSOR_INFO cursor{};
    ASSERT_TRUE(GetConsoleCursorInfo(buffer_, &cursor));
    EXPECT_TRUE(cursor.bVisible);
    pc::screen.hide_cursor();
    // Hiding the cursor counts as a change although no cell differs.
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    ASSERT_TRUE(GetConsoleCursorInfo(buffer_, &cursor));
    EXPECT_FALSE(cursor.bVisible);
    pc::screen.show_cursor();
    pc::screen.move_cursor(80, 25);
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    EXPECT_EQ(info.dwCursorPosition.X, 79);
    EXPECT_EQ(info.dwCursorPosition.Y, 24);
    ASSERT_TRUE(GetConsoleCursorInfo(buffer_, &cursor));
    EXPECT_TRUE(cursor.bVisible);
}

TEST_F(WindowsConsoleBuffer, ASmallWindowShowsTheCursorsPartAndSaysSo) {
    if (!draws_here()) return;
    start_picture();
    // Both corners are included, so this is 60 columns by 20 lines.
    SMALL_RECT window{0, 0, 59, 19};
    ASSERT_TRUE(SetConsoleWindowInfo(buffer_, TRUE, &window)) << GetLastError();
    ASSERT_TRUE(pc::windows::note_window_size(buffer_, picture_));
    EXPECT_EQ(picture_.terminal_lines(), 20);
    EXPECT_EQ(picture_.terminal_columns(), 60);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    EXPECT_EQ(info.dwSize.X, 60);  // the buffer no larger than its window
    EXPECT_EQ(info.dwSize.Y, 20);
    pc::screen.write_at(1, 1, "top", 0x07);
    pc::screen.write_at(25, 78, "end", 0x1F);
    pc::screen.move_cursor(80, 25);
    ASSERT_TRUE(pc::windows::draw_picture(buffer_, picture_));
    // Rows 7-25 and columns 21-80 of the screen: the cursor's corner.
    expect_cell(19, 58, U'e', 0x1F);
    expect_cell(19, 60, U'd', 0x1F);
    const std::string notice = "Screen 80x25 on a 60x20 terminal: rows 7-25, columns 21-80";
    for (std::size_t i = 0; i < notice.size(); ++i)
        expect_cell(20, static_cast<int>(i) + 1, static_cast<char32_t>(notice[i]), 0x70);
    // The notice is 58 characters long, and its colour must run on to the window's edge.
    expect_cell(20, 60, U' ', 0x70);
    ASSERT_TRUE(GetConsoleScreenBufferInfo(buffer_, &info));
    EXPECT_EQ(info.dwCursorPosition.X, 59);
    EXPECT_EQ(info.dwCursorPosition.Y, 18);
}

}  // namespace
