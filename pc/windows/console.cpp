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

void say_without_screen(std::string_view message) {
    std::string line(param_str(0).view());
    line = line.substr(line.find_last_of("/\\") + 1);
    line += (line.empty() ? "" : ": ") + std::string(message) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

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

void Console::stop() {
    // A program that ends before it ever waited still shows its last
    // screen (a start-up stop), unless the console belongs to the line.
    start_if_due();
    if (!active_) return;
    Terminal& t = *terminal_;
    if (suspended_) resume();
    if (!active_) return;  // it went away meanwhile
    set_mouse_keys(false);
    refresh();
    t.armed = 0;
    SetConsoleActiveScreenBuffer(t.original);
    give_modes_back(t);
    CloseHandle(t.buffer);
    t.buffer = nullptr;
    active_ = false;
    suspended_ = false;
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
    // Windows has no raw byte stream to lend: the console is handed over
    // as to a child.
    suspend();
}

std::size_t Console::read_lent(char*, std::size_t) {
    return 0;
}

void Console::write_lent(std::string_view) {}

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
