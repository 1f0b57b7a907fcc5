// The sysop's console on Windows, through the Win32 console API. The program
// draws on a screen buffer of its own, shown while it runs, so that the
// screen the sysop had before comes back whole at every end (as a
// terminal's alternate screen does); its cells are written as runs of
// changed cells only (pc/windows/console_drawing.h). Input records become
// BIOS keystrokes. The console input's modes found at start are given back
// at every end: stop(), a hand-over to a child, and a crash or a terminating
// event (emergency_restore()).
#include "pc/console.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "pc/console_picture.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/look_gate.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"
#include "pc/windows/console_drawing.h"
#include "pc/windows/console_keys.h"
#include "pc/windows/handles.h"

namespace pc {

struct Console::Terminal {
    HANDLE in = nullptr;        // the console's input
    HANDLE original = nullptr;  // the screen buffer the program found
    HANDLE buffer = nullptr;    // the program's own, shown while it runs
    DWORD saved_in_mode = 0;
    DWORD saved_out_mode = 0;
    bool input_buffered = false;  // records left unread while the keyboard was full
    LookGate input_gate;          // when a key check looks at the input
    bool watching_close = false;  // on_control is installed

    // Set by another thread: emergency_restore() runs in the console's
    // control handler, and the handler notes the window's closing.
    std::atomic<int> armed{0};
    std::atomic<int> mouse_on{0};
    std::atomic<int> closed{0};
    DWORD mouse_buttons = 0;  // the buttons held at the last mouse event
    // While lent: the start of a character sent whose rest is still to
    // come, and the first half of a character typed beyond the BMP.
    std::string lent_output;
    wchar_t high_surrogate = 0;

    ConsolePicture picture;

    // The console's window is being closed: the console is about to go,
    // which hung_up() then reports. The other handlers are called too.
    static BOOL WINAPI on_control(DWORD event) {
        if (event == CTRL_CLOSE_EVENT && console.terminal_ != nullptr)
            console.terminal_->closed = 1;
        return FALSE;
    }
};

namespace {

// The input modes while the program reads keys: records of keys and window
// changes, Ctrl-C as a key (no processed input), no line editing or echo;
// the mouse's records while its buttons are keys, which then also takes
// the mouse from the console's own text selection.
DWORD input_mode(const Console::Terminal& t, bool mouse) {
    DWORD mode =
        ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (t.saved_in_mode & ENABLE_INSERT_MODE);
    if (mouse) return mode | ENABLE_MOUSE_INPUT;
    return mode | (t.saved_in_mode & ENABLE_QUICK_EDIT_MODE);
}

// Re-installed at each start and return from a child, so that it is called
// before the handlers installed meanwhile (the last installed comes first).
void watch_close(Console::Terminal& t) {
    if (t.watching_close) SetConsoleCtrlHandler(Console::Terminal::on_control, FALSE);
    t.watching_close = SetConsoleCtrlHandler(Console::Terminal::on_control, TRUE) != 0;
}

void give_modes_back(const Console::Terminal& t) {
    SetConsoleMode(t.in, t.saved_in_mode);
    SetConsoleMode(t.original, t.saved_out_mode);
}

void write_text(HANDLE out, const std::wstring& text) {
    DWORD written = 0;
    WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

// ---- Start and end ------------------------------------------------------

bool Console::take_terminal() {
    // Headless unless standard input is a console's input and standard
    // output one of its screen buffers.
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD in_mode = 0, out_mode = 0;
    if (in == nullptr || in == INVALID_HANDLE_VALUE || out == nullptr ||
        out == INVALID_HANDLE_VALUE || !GetConsoleMode(in, &in_mode) ||
        !GetConsoleMode(out, &out_mode))
        return false;
    if (terminal_ == nullptr) terminal_ = new Terminal;
    Terminal& t = *terminal_;
    // Not inherited by children: they are given the screen they found.
    t.buffer =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (t.buffer == INVALID_HANDLE_VALUE) return false;
    t.in = in;
    t.original = out;
    t.saved_in_mode = in_mode;
    t.saved_out_mode = out_mode;
    t.closed = 0;
    t.mouse_on = 0;
    t.mouse_buttons = 0;
    if (!SetConsoleActiveScreenBuffer(t.buffer) || !SetConsoleMode(t.in, input_mode(t, false))) {
        give_modes_back(t);
        SetConsoleActiveScreenBuffer(t.original);
        CloseHandle(t.buffer);
        return false;
    }
    watch_close(t);
    t.input_buffered = false;
    t.picture.redraw_all();
    t.picture.forget_cursor();
    t.armed = 1;
    return true;
}

void Console::give_terminal_back() {
    Terminal& t = *terminal_;
    t.armed = 0;
    SetConsoleActiveScreenBuffer(t.original);
    give_modes_back(t);
    CloseHandle(t.buffer);
    t.buffer = nullptr;
    // Not when the console was left to the line: it would go to the caller.
    if (!left_to_line_) {
        std::wstring picture;
        for (char32_t ch : last_picture()) {
            if (ch == U'\n') picture += L'\r';
            picture += static_cast<wchar_t>(ch);
        }
        write_text(t.original, picture);
    }
}

void Console::emergency_restore() {
    // Any thread may call this (the console's control handler runs in a
    // thread of its own): only calls that are safe there.
    Terminal* t = terminal_;
    if (t == nullptr || t->armed.exchange(0) == 0) return;
    t->mouse_on = 0;
    if (!suspended_) SetConsoleActiveScreenBuffer(t->original);
    give_modes_back(*t);
}

// ---- State --------------------------------------------------------------

int Console::input_descriptor() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_ || !keyboard.takes_keys()) return -1;
    return windows::int_of(terminal_->in);
}

bool Console::hung_up() {
    if (!active_) return false;
    if (terminal_->closed != 0) return true;
    // A console that is no longer there answers nothing.
    DWORD waiting = 0;
    return !GetNumberOfConsoleInputEvents(terminal_->in, &waiting);
}

void Console::lose_terminal() {
    gone_ = true;
    start_due_ = false;
    if (!active_) return;
    Terminal& t = *terminal_;
    // Nothing is drawn or set: the console is going or gone. Only the
    // program's own handle to its buffer is let go.
    t.armed = 0;
    t.mouse_on = 0;
    input_alive_ = false;
    CloseHandle(t.buffer);
    t.buffer = nullptr;
    active_ = false;
    suspended_ = false;
}

bool Console::size(int& rows, int& columns) {
    start_if_due();
    if (!active_) return false;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    HANDLE shown = suspended_ ? terminal_->original : terminal_->buffer;
    if (!GetConsoleScreenBufferInfo(shown, &info)) return false;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    return rows > 0 && columns > 0;
}

bool Console::child_descriptors(int& in_fd, int& out_fd) {
    start_if_due();
    if (!active_) return false;
    in_fd = windows::int_of(terminal_->in);
    out_fd = windows::int_of(terminal_->original);
    return true;
}

// ---- A child's turn -----------------------------------------------------

void Console::suspend() {
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    refresh();
    // The child sees the screen the program found, in the modes it had.
    SetConsoleActiveScreenBuffer(t.original);
    give_modes_back(t);
    suspended_ = true;
}

void Console::resume() {
    if (!active_ || !suspended_) return;
    Terminal& t = *terminal_;
    if (hung_up()) {
        lose_terminal();
        note_terminal_gone();
        return;
    }
    suspended_ = false;
    SetConsoleMode(t.original, t.saved_out_mode);  // as a lending left it
    SetConsoleMode(t.in, input_mode(t, t.mouse_on != 0));
    SetConsoleActiveScreenBuffer(t.buffer);
    watch_close(t);
    // The child may have changed the window's size, and its own drawing
    // is not ours to know.
    t.picture.redraw_all();
    t.picture.forget_cursor();
    refresh();
}

void Console::lend_raw() {
    suspend();
    if (!active_ || !suspended_) return;
    Terminal& t = *terminal_;
    // Keys as the characters they type, and those of the cursor keys as a
    // terminal's sequences where the console makes them; what the program
    // sends is shown with its sequences acted on, where the console can.
    if (!SetConsoleMode(t.in, ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT))
        SetConsoleMode(t.in, ENABLE_WINDOW_INPUT);
    SetConsoleMode(t.original,
                   t.saved_out_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    t.lent_output.clear();
    t.high_surrogate = 0;
}

namespace {

// A character typed while lent, as UTF-8; a character beyond the BMP comes
// as two records, its halves.
std::string lent_bytes(Console::Terminal& t, wchar_t unit) {
    if (unit >= 0xD800 && unit < 0xDC00) {
        t.high_surrogate = unit;
        return {};
    }
    wchar_t units[2] = {unit, 0};
    int count = 1;
    if (unit >= 0xDC00 && unit < 0xE000 && t.high_surrogate != 0) {
        units[0] = t.high_surrogate;
        units[1] = unit;
        count = 2;
    }
    t.high_surrogate = 0;
    char bytes[8];
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
    return std::string(bytes, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// How much of the bytes ends on a whole UTF-8 character: an incomplete
// one at the end waits for the rest.
std::size_t whole_utf8(std::string_view bytes) {
    for (std::size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        const auto byte = static_cast<std::uint8_t>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.size() - back : bytes.size();
    }
    return bytes.size();
}

}  // namespace

std::size_t Console::read_lent(char* bytes, std::size_t room) {
    if (!active_ || !suspended_) return 0;
    Terminal& t = *terminal_;
    std::size_t length = 0;
    // Records are looked at before they are taken: a character that does
    // not fit stays for the next call.
    for (;;) {
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!PeekConsoleInputW(t.in, &record, 1, &got) || got == 0) break;
        std::string typed;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            record.Event.KeyEvent.uChar.UnicodeChar != 0) {
            const wchar_t surrogate = t.high_surrogate;
            const std::string one = lent_bytes(t, record.Event.KeyEvent.uChar.UnicodeChar);
            for (WORD n = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); n > 0; --n)
                typed += one;
            if (length + typed.size() > room) {
                if (length > 0) {
                    t.high_surrogate = surrogate;  // taken again next time
                    break;
                }
                // A key repeated beyond the room: as many times as fit.
                typed.resize(room - room % std::max<std::size_t>(one.size(), 1));
            }
        }
        ReadConsoleInputW(t.in, &record, 1, &got);
        typed.copy(bytes + length, typed.size());
        length += typed.size();
    }
    return length;
}

void Console::write_lent(std::string_view bytes) {
    if (!active_ || !suspended_) return;
    Terminal& t = *terminal_;
    t.lent_output.append(bytes);
    const std::size_t whole = whole_utf8(t.lent_output);
    if (whole == 0) return;
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, t.lent_output.data(), static_cast<int>(whole), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(std::max(units, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, t.lent_output.data(), static_cast<int>(whole), text.data(),
                        units);
    t.lent_output.erase(0, whole);
    write_text(t.original, text);
}

// ---- The mouse ----------------------------------------------------------

void Console::set_mouse_keys(bool on) {
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    if (on == (t.mouse_on != 0)) return;
    // A console that takes no mouse mode stays as it is.
    if (!SetConsoleMode(t.in, input_mode(t, on))) return;
    t.mouse_on = on ? 1 : 0;
    t.mouse_buttons = 0;
}

bool Console::mouse_keys() {
    return active() && terminal_->mouse_on != 0;
}

// ---- Drawing ------------------------------------------------------------

void Console::refresh() {
    // An attached viewer is shown the screen even with no console here.
    viewer_port.show();
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    if (tones_to_ring()) write_text(t.buffer, L"\a");
    windows::note_window_size(t.buffer, t.picture);
    windows::draw_picture(t.buffer, t.picture);
}

// ---- Input --------------------------------------------------------------

namespace {

// One input record into the keyboard buffer (keys and mouse presses) or
// into the picture (a window change redraws it).
void take_record(Console::Terminal& t, const INPUT_RECORD& record) {
    Keystroke key;
    switch (record.EventType) {
        case KEY_EVENT:
            if (!windows::key_of_record(record.Event.KeyEvent, key)) return;
            for (WORD n = std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); n > 0; --n)
                keyboard.deliver(key, KeySource::terminal);
            return;
        case MOUSE_EVENT:
            if (t.mouse_on != 0 &&
                windows::key_of_mouse(record.Event.MouseEvent, t.mouse_buttons, key))
                keyboard.deliver(key, KeySource::terminal);
            return;
        case WINDOW_BUFFER_SIZE_EVENT:
            windows::note_window_size(t.buffer, t.picture);
            t.picture.redraw_all();
            return;
        default:
            return;  // focus and menu records: nothing for the program
    }
}

}  // namespace

void Console::poll_input() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_) return;
    Terminal& t = *terminal_;
    if (!keyboard.takes_keys()) return;
    if (!t.input_buffered && !t.input_gate.take()) return;
    t.input_buffered = false;
    // Records are taken while the buffer has room, and a bounded number
    // per call: a flood of input cannot hold the program.
    for (int n = 0;; ++n) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(t.in, &waiting) || waiting == 0) break;
        if (n == 256 || !keyboard.takes_keys()) {
            t.input_buffered = true;
            break;
        }
        INPUT_RECORD record{};
        DWORD got = 0;
        if (!ReadConsoleInputW(t.in, &record, 1, &got) || got == 0) break;
        take_record(t, record);
    }
}

void Console::look_again() {
    if (terminal_ != nullptr) terminal_->input_gate.mark_due();
}

void Console::discard_input() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_) return;
    FlushConsoleInputBuffer(terminal_->in);
    terminal_->input_buffered = false;
}

}  // namespace pc
