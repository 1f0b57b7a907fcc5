// A console program of the tests that does what the door's console does
// with the Win32 console: it writes cells ("Probe" in yellow on blue at
// row 3, column 5, and a code page 437 frame corner as Unicode after it),
// then reads key events with ReadConsoleInputW and writes each key down
// as "key VK CHAR" on the row below, until Escape. A terminal that shows
// the cells and passes the keys lets the door's local game run there.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

void write_cells(HANDLE out) {
    const wchar_t text[] = L"Probe\u2554";
    CHAR_INFO cells[6];
    for (int i = 0; i < 6; ++i) {
        cells[i].Char.UnicodeChar = text[i];
        cells[i].Attributes =
            BACKGROUND_BLUE | FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY;
    }
    SMALL_RECT region{4, 2, 9, 2};
    WriteConsoleOutputW(out, cells, COORD{6, 1}, COORD{0, 0}, &region);
}

void write_at(HANDLE out, short row, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleOutputCharacterW(out, text.c_str(), static_cast<DWORD>(text.size()), COORD{0, row},
                                 &written);
}

}  // namespace

int main() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    SetConsoleMode(in, ENABLE_EXTENDED_FLAGS);
    write_cells(out);
    write_at(out, 0, L"ready");
    short row = 4;
    for (;;) {
        INPUT_RECORD record;
        DWORD got = 0;
        if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) return 1;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        wchar_t line[64];
        std::swprintf(line, 64, L"key %u %u", static_cast<unsigned>(key.wVirtualKeyCode),
                      static_cast<unsigned>(key.uChar.UnicodeChar));
        write_at(out, row++, line);
        if (key.wVirtualKeyCode == VK_ESCAPE) return 0;
    }
}
