// The sysop's terminal, driven through ncursesw. The console keeps a copy of
// what the terminal shows and, when the program waits, draws only the cells
// of pc::screen that differ from it. Typed input becomes BIOS keystrokes in
// pc::keyboard. The terminal modes found at start are given back at every
// end: stop(), a hand-over to a child, and a crash (emergency_restore()).
#define NCURSES_NOMACROS
#include "pc/console.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <unordered_map>

#include "pc/console_keys.h"
#include "pc/console_picture.h"
#include "pc/console_type.h"
#include "pc/cp437.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/look_gate.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "pc/wait.h"

namespace pc {

// How long an Esc waits for the rest of a key's sequence (or for the letter
// of an Alt key) before it counts as a lone Esc.
constexpr int escape_delay_ms = 40;

struct Console::Terminal {
    int in_fd = STDIN_FILENO;
    int out_fd = STDOUT_FILENO;
    termios saved_in{};
    termios saved_out{};
    SCREEN* curses = nullptr;
    bool input_buffered = false;         // curses holds input not yet read
    bool curses_watches_resize = false;  // SIGWINCH was left to curses
    bool was_foreground = false;         // the program had the foreground before a child
    LookGate input_gate;                 // when a key check polls the input

    // What emergency_restore() writes: the terminfo strings that end
    // attributes, show the cursor, stop keypad mode and leave the alternate
    // screen, found once at start.
    char exit_sequence[512] = {};
    std::size_t exit_length = 0;
    volatile sig_atomic_t armed = 0;
    // The mouse reports while its buttons are keys; what stops them is
    // found when they are switched on, for emergency_restore() to write.
    volatile sig_atomic_t mouse_on = 0;
    char mouse_off[64] = {};
    std::size_t mouse_off_length = 0;
    bool fallback_said = false;  // the note on the terminal type, once
    // Whether the program's picture goes away at the end (the terminal has
    // an alternate screen): then it is written out once more.
    bool alternate_screen = false;

    // The terminal's colours: 16, 8 or none; 256 gives the grey ramp.
    int colours = 0;
    bool grey_ramp = false;
    int max_pairs = 0;
    int next_pair = 1;
    std::unordered_map<int, int> pairs;  // fg * 256 + bg -> pair number

    // The picture on the terminal and what it was drawn from.
    ConsolePicture picture;
};

namespace {

// ---- Colours ------------------------------------------------------------

// PC colour order (black, blue, green, cyan, red, magenta, brown, light
// grey) in curses colours; the bright ones are the same plus 8.
constexpr short curses_of_pc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

struct Look {
    int fg = COLOR_WHITE;
    int bg = COLOR_BLACK;
    attr_t attrs = A_NORMAL;
};

Look look_of(std::uint8_t attr, bool blink, bool mono, int colours, bool grey_ramp) {
    int fg = attr & 0x0F;
    int bg = blink ? (attr >> 4) & 0x07 : attr >> 4;
    Look look;
    if (blink && (attr & 0x80) != 0) look.attrs |= A_BLINK;
    if (colours == 0) {
        // No colours at all: bright as bold, a lit background reversed.
        if (fg & 8) look.attrs |= A_BOLD;
        if ((bg & 7) != 0) look.attrs |= A_REVERSE;
        return look;
    }
    if (mono) {
        auto grey = [&](int colour, bool foreground) -> int {
            int luma = luma_of_colour(colour);
            if (grey_ramp) {
                if (luma == 0) return COLOR_BLACK;
                if (luma == 255) return COLOR_WHITE + 8;
                return 232 + std::clamp((luma - 8 + 5) / 10, 0, 23);
            }
            int level = grey_level(luma);
            if (colours >= 16) {
                static constexpr int greys[4] = {COLOR_BLACK, COLOR_BLACK + 8, COLOR_WHITE,
                                                 COLOR_WHITE + 8};
                return greys[level];
            }
            if (foreground && (level == 1 || level == 3)) look.attrs |= A_BOLD;
            return level >= 2 ? COLOR_WHITE : COLOR_BLACK;
        };
        look.fg = grey(fg, true);
        look.bg = grey(bg, false);
        return look;
    }
    if (colours >= 16) {
        look.fg = curses_of_pc[fg & 7] + (fg & 8);
        look.bg = curses_of_pc[bg & 7] + (bg & 8);
    } else {
        look.fg = curses_of_pc[fg & 7];
        if (fg & 8) look.attrs |= A_BOLD;
        look.bg = curses_of_pc[bg & 7];  // a bright background shows dark
    }
    return look;
}

// The colour pair for a foreground and background, made when first asked
// for. Pair 0 (the terminal's own colours) is the fallback when the
// terminal has run out of pairs.
int pair_for(Console::Terminal& t, int fg, int bg) {
    int key = fg * 256 + bg;
    auto found = t.pairs.find(key);
    if (found != t.pairs.end()) return found->second;
    int pair = 0;
    if (t.next_pair < t.max_pairs && init_extended_pair(t.next_pair, fg, bg) == OK)
        pair = t.next_pair++;
    t.pairs.emplace(key, pair);
    return pair;
}

// ---- Text ---------------------------------------------------------------

void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// The character a cell shows; one that would not take exactly one column
// on this terminal would shift the rest of the row, so it shows as '?'.
wchar_t glyph_of(std::uint8_t byte) {
    wchar_t ch = static_cast<wchar_t>(shown_glyph(byte));
    if (ch >= 0x80 && wcwidth(ch) != 1) return L'?';
    return ch;
}

void write_all(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The last picture as UTF-8, for the terminal's normal screen.
std::string last_picture_utf8() {
    std::string out;
    for (char32_t ch : last_picture()) append_utf8(out, ch);
    return out;
}

// ---- Start --------------------------------------------------------------

// Glyphs must come out as UTF-8 whatever locale the program was started
// with. Only the character type is taken from the environment: numbers and
// messages keep the "C" conventions the programs' files are written in.
void use_utf8_locale() {
    setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) setlocale(LC_CTYPE, "en_US.UTF-8");
}

const char* capability(const char* name) {
    char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
    return value;
}

void append_capability(Console::Terminal& t, const char* name) {
    const char* value = capability(name);
    std::size_t length = std::strlen(value);
    if (t.exit_length + length >= sizeof t.exit_sequence) return;
    std::memcpy(t.exit_sequence + t.exit_length, value, length);
    t.exit_length += length;
}

void prepare_exit_sequence(Console::Terminal& t) {
    t.exit_length = 0;
    for (const char* name : {"sgr0", "cnorm", "rmkx", "rmcup"}) append_capability(t, name);
    t.alternate_screen = *capability("rmcup") != '\0';
}

// Starts the colour pairs afresh. A terminal with a pair short of every
// combination (8 colours and 64 pairs, 16 and 256) shows light grey on
// black, the PC's usual text, in its own colours (pair 0).
void forget_pairs(Console::Terminal& t) {
    t.pairs.clear();
    t.next_pair = 1;
    if (t.colours > 0 && t.max_pairs <= t.colours * t.colours)
        t.pairs.emplace(COLOR_WHITE * 256 + COLOR_BLACK, 0);
}

void set_up_colours(Console::Terminal& t) {
    t.colours = 0;
    if (has_colors() && start_color() == OK) {
        if (COLORS >= 16)
            t.colours = 16;
        else if (COLORS >= 8)
            t.colours = 8;
        t.grey_ramp = COLORS >= 256;
        t.max_pairs = COLOR_PAIRS;
        if (t.colours > 0 && t.max_pairs <= t.colours * t.colours)
            assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    }
    forget_pairs(t);
}

void set_input_modes() {
    raw();  // Ctrl-C, Ctrl-S and Ctrl-Q reach the program as bytes
    noecho();
    nonl();  // Enter arrives as 13
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(escape_delay_ms);
    // What terminals send for these keys outside keypad-transmit mode (and
    // what rxvt and the Linux console send), where terminfo names only one
    // form.
    static const struct {
        const char* sequence;
        int code;
    } other_forms[] = {
        {"\033[A", KEY_UP},     {"\033[B", KEY_DOWN},   {"\033[C", KEY_RIGHT},
        {"\033[D", KEY_LEFT},   {"\033[H", KEY_HOME},   {"\033[F", KEY_END},
        {"\033OA", KEY_UP},     {"\033OB", KEY_DOWN},   {"\033OC", KEY_RIGHT},
        {"\033OD", KEY_LEFT},   {"\033OH", KEY_HOME},   {"\033OF", KEY_END},
        {"\033[1~", KEY_HOME},  {"\033[4~", KEY_END},   {"\033[7~", KEY_HOME},
        {"\033[8~", KEY_END},   {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)}, {"\033[2~", KEY_IC},
        {"\033[3~", KEY_DC},    {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    };
    for (const auto& form : other_forms)
        if (key_defined(form.sequence) == 0) define_key(form.sequence, form.code);
}

// ---- Input --------------------------------------------------------------

bool key_of_code(int code, Keystroke& key) {
    struct Entry {
        int code;
        Keystroke key;
    };
    static const Entry table[] = {
        {KEY_UP, {0, scan::up}},
        {KEY_DOWN, {0, scan::down}},
        {KEY_LEFT, {0, scan::left}},
        {KEY_RIGHT, {0, scan::right}},
        {KEY_HOME, {0, scan::home}},
        {KEY_END, {0, scan::end}},
        {KEY_PPAGE, {0, scan::page_up}},
        {KEY_NPAGE, {0, scan::page_down}},
        {KEY_IC, {0, scan::insert}},
        {KEY_DC, {0, scan::del}},
        {KEY_A1, {0, scan::home}},
        {KEY_A3, {0, scan::page_up}},
        {KEY_B2, {0, 76}},
        {KEY_C1, {0, scan::end}},
        {KEY_C3, {0, scan::page_down}},
        {KEY_BACKSPACE, {8, 14}},
        {KEY_ENTER, {13, 28}},
        {KEY_BTAB, {0, 15}},
        {KEY_F(11), {0, 133}},
        {KEY_F(12), {0, 134}},
    };
    if (code >= KEY_F(1) && code <= KEY_F(10)) {
        key = {0, static_cast<std::uint8_t>(scan::f1 + code - KEY_F(1))};
        return true;
    }
    for (const Entry& entry : table) {
        if (entry.code == code) {
            key = entry.key;
            return true;
        }
    }
    return false;
}

}  // namespace

bool Console::take_terminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    if (terminal_ == nullptr) terminal_ = new Terminal;
    Terminal& t = *terminal_;
    t.in_fd = STDIN_FILENO;
    t.out_fd = STDOUT_FILENO;
    if (tcgetattr(t.in_fd, &t.saved_in) != 0 || tcgetattr(t.out_fd, &t.saved_out) != 0)
        return false;
    use_utf8_locale();
    // Curses takes SIGWINCH only when nobody else has (the PC's own handler
    // is usually in place already).
    struct sigaction winch {};
    sigaction(SIGWINCH, nullptr, &winch);
    t.curses_watches_resize = winch.sa_handler == SIG_DFL;
    t.input_buffered = false;
    use_env(TRUE);
    use_tioctl(TRUE);  // the window's real size wins over LINES and COLUMNS
    const TerminalType type = choose_terminal_type();
    if (type.name.empty()) return false;  // no description at all: headless
    if (!type.fallback_reason.empty() && !t.fallback_said) {
        // Said before the screen is taken, so it is still there to read on
        // the terminal's normal screen when the program has ended.
        t.fallback_said = true;
        say_without_screen(type.fallback_reason + "; using " + type.name);
    }
    t.curses = newterm(type.name.c_str(), stdout, stdin);
    if (t.curses == nullptr) return false;
    set_term(t.curses);
    set_input_modes();
    set_up_colours(t);
    prepare_exit_sequence(t);
    t.picture.redraw_all();
    t.picture.forget_cursor();
    t.armed = 1;
    return true;
}

void Console::give_terminal_back() {
    Terminal& t = *terminal_;
    t.armed = 0;
    endwin();
    delscreen(t.curses);
    t.curses = nullptr;
    tcsetattr(t.in_fd, TCSADRAIN, &t.saved_in);
    tcsetattr(t.out_fd, TCSADRAIN, &t.saved_out);
    // Not when the terminal was left to the line: it would go to the caller.
    if (t.alternate_screen && !left_to_line_) {
        std::string picture = last_picture_utf8();
        write_all(t.out_fd, picture.data(), picture.size());
    }
}

int Console::input_descriptor() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_ || !keyboard.takes_keys()) return -1;
    return terminal_->in_fd;
}

bool Console::hung_up() {
    if (!active_) return false;
    // A hang-up is reported whatever events are asked for.
    pollfd ends[2] = {{terminal_->in_fd, 0, 0}, {terminal_->out_fd, 0, 0}};
    if (poll(ends, 2, 0) <= 0) return false;
    for (const pollfd& end : ends)
        if ((end.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    return false;
}

void Console::lose_terminal() {
    gone_ = true;
    start_due_ = false;
    if (!active_) return;
    Terminal& t = *terminal_;
    // Nothing is written or set: whatever would restore the terminal goes
    // to a terminal that is no longer there. Curses' memory is let go
    // without its goodbye.
    t.armed = 0;
    t.mouse_on = 0;
    input_alive_ = false;
    delscreen(t.curses);
    t.curses = nullptr;
    t.alternate_screen = false;
    active_ = false;
    suspended_ = false;
}

void Console::suspend() {
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    refresh();
    def_prog_mode();
    endwin();
    tcsetattr(t.in_fd, TCSADRAIN, &t.saved_in);
    tcsetattr(t.out_fd, TCSADRAIN, &t.saved_out);
    t.was_foreground = tcgetpgrp(t.in_fd) == getpgrp();
    suspended_ = true;
}

namespace {

// The terminal's foreground for this program's process group again, as a
// shell takes it back after a job: asked for from the background, which
// the terminal would otherwise stop the program for (SIGTTOU).
void take_foreground(int fd) {
    if (tcgetpgrp(fd) == getpgrp()) return;
    sigset_t stop_signal, before;
    sigemptyset(&stop_signal);
    sigaddset(&stop_signal, SIGTTOU);
    sigprocmask(SIG_BLOCK, &stop_signal, &before);
    tcsetpgrp(fd, getpgrp());
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void Console::resume() {
    if (!active_ || !suspended_) return;
    Terminal& t = *terminal_;
    if (hung_up()) {
        lose_terminal();
        note_terminal_gone();
        return;
    }
    if (t.was_foreground) take_foreground(t.in_fd);
    suspended_ = false;
    reset_prog_mode();
    // The child may have changed the window's size.
    winsize size{};
    if (ioctl(t.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        resize_term(size.ws_row, size.ws_col);
    clearok(curscr, TRUE);
    t.picture.redraw_all();
    t.picture.forget_cursor();
    refresh();
}

void Console::lend_raw() {
    suspend();
    if (!active_ || !suspended_) return;
    termios raw = terminal_->saved_in;
    cfmakeraw(&raw);
    tcsetattr(terminal_->in_fd, TCSADRAIN, &raw);
}

std::size_t Console::read_lent(char* bytes, std::size_t room) {
    if (!active_ || !suspended_) return 0;
    pollfd typed{terminal_->in_fd, POLLIN, 0};
    if (poll(&typed, 1, 0) <= 0 || (typed.revents & POLLIN) == 0) return 0;
    const ssize_t n = read(terminal_->in_fd, bytes, room);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void Console::write_lent(std::string_view bytes) {
    if (active_ && suspended_) write_all(terminal_->out_fd, bytes.data(), bytes.size());
}

bool Console::size(int& rows, int& columns) {
    start_if_due();
    winsize size{};
    if (!active_ || ioctl(terminal_->out_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 ||
        size.ws_col == 0)
        return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool Console::child_descriptors(int& in_fd, int& out_fd) {
    start_if_due();
    if (!active_) return false;
    in_fd = terminal_->in_fd;
    out_fd = terminal_->out_fd;
    return true;
}

void Console::emergency_restore() {
    // Only write(2) and tcsetattr(3): this runs inside signal handlers.
    Terminal* t = terminal_;
    if (t == nullptr || t->armed == 0) return;
    t->armed = 0;
    if (!suspended_) {
        if (t->mouse_on != 0) {
            t->mouse_on = 0;
            write_all(t->out_fd, t->mouse_off, t->mouse_off_length);
        }
        write_all(t->out_fd, t->exit_sequence, t->exit_length);
    }
    tcsetattr(t->in_fd, TCSANOW, &t->saved_in);
    tcsetattr(t->out_fd, TCSANOW, &t->saved_out);
}

// ---- The mouse ----------------------------------------------------------

namespace {

constexpr mmask_t mouse_buttons = BUTTON1_PRESSED | BUTTON3_PRESSED;

// What the terminal is sent to stop its mouse reports: its own string for
// that, or the common one.
void prepare_mouse_off(Console::Terminal& t) {
    const char* off = "\033[?1000l";
    const char* control = capability("XM");
    if (*control != '\0') {
        if (const char* made = tiparm(control, 0); made != nullptr) off = made;
    }
    t.mouse_off_length = std::min(std::strlen(off), sizeof t.mouse_off);
    std::memcpy(t.mouse_off, off, t.mouse_off_length);
}

// A button pressed: the left one is Enter, the right one Escape.
bool key_of_mouse(Keystroke& key) {
    MEVENT event{};
    if (getmouse(&event) != OK) return false;
    if ((event.bstate & BUTTON1_PRESSED) != 0) {
        key = left_button_key;
        return true;
    }
    if ((event.bstate & BUTTON3_PRESSED) != 0) {
        key = right_button_key;
        return true;
    }
    return false;
}

}  // namespace

void Console::set_mouse_keys(bool on) {
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    if (on == (t.mouse_on != 0)) return;
    if (on) {
        prepare_mouse_off(t);
        mouseinterval(0);  // each press at once, not held back to make clicks
        if (mousemask(mouse_buttons, nullptr) == 0) return;  // no mouse here
        t.mouse_on = 1;
    } else {
        t.mouse_on = 0;
        mousemask(0, nullptr);
    }
    doupdate();
}

bool Console::mouse_keys() {
    return active() && terminal_->mouse_on != 0;
}

// ---- Drawing ------------------------------------------------------------

namespace {

void draw_cell(Console::Terminal& t, int row, int column, Cell cell, bool blink, bool mono) {
    Look look = look_of(cell.attr, blink, mono, t.colours, t.grey_ramp);
    int pair = t.colours == 0 ? 0 : pair_for(t, look.fg, look.bg);
    wchar_t text[2] = {glyph_of(cell.ch), L'\0'};
    cchar_t cc;
    setcchar(&cc, text, look.attrs, 0, &pair);
    mvwadd_wch(stdscr, row - 1, column - 1, &cc);
}

void note_terminal_size(Console::Terminal& t) {
    bool resized = false;
    if (take_window_change()) {
        winsize size{};
        if (ioctl(t.out_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
            resize_term(size.ws_row, size.ws_col);
        resized = true;
    }
    if (t.picture.set_terminal_size(LINES, COLS) || resized) {
        t.picture.redraw_all();
        clearok(curscr, TRUE);
    }
}

// The curses side of drawing the picture.
class CursesPainter final : public CellPainter {
  public:
    explicit CursesPainter(Console::Terminal& t) : t_(t) {}
    void palette_changed() override { forget_pairs(t_); }
    void clear_all(const ConsolePicture& picture) override {
        werase(stdscr);
        draw_notice(picture);
    }
    void paint(int row, int column, const Cell* cells, int count, bool blink, bool mono) override {
        for (int i = 0; i < count; ++i) draw_cell(t_, row, column + i, cells[i], blink, mono);
    }

  private:
    // The last row of a terminal too small for the screen says so and
    // which part it shows, in reverse video.
    static void draw_notice(const ConsolePicture& picture) {
        const std::string notice = picture.notice();
        if (notice.empty()) return;
        wattr_set(stdscr, A_REVERSE, 0, nullptr);
        // The terminal's last cell is left alone: writing it could scroll.
        mvwaddnstr(stdscr, picture.terminal_lines() - 1, 0, notice.c_str(),
                   picture.terminal_columns() - 1);
        wattr_set(stdscr, A_NORMAL, 0, nullptr);
    }

    Console::Terminal& t_;
};

// The terminal's cursor where the screen's is; true when it changed.
bool place_cursor(Console::Terminal& t) {
    const CursorPlace place = t.picture.place_cursor();
    if (place.visibility_changed) curs_set(place.visible ? 1 : 0);
    if (place.inside) wmove(stdscr, place.row, place.column);
    return place.changed;
}

}  // namespace

void Console::refresh() {
    // An attached viewer is shown the screen even with no terminal here.
    viewer_port.show();
    start_if_due();
    if (!active_ || suspended_) return;
    Terminal& t = *terminal_;
    if (tones_to_ring()) beep();
    note_terminal_size(t);
    CursesPainter painter(t);
    bool cells = t.picture.draw(painter);
    bool cursor = place_cursor(t);
    if (!cells && !cursor) return;
    wnoutrefresh(stdscr);
    doupdate();
}

namespace {

// Whether reading could find anything: the descriptor has input, curses
// still holds some, or curses itself watches for window changes (it then
// reports them as a key). Most passes of a key loop find nothing, and this
// spares them the work of a curses read; the descriptor itself is polled
// only when a look is due (pc/look_gate.h).
bool input_may_wait(Console::Terminal& t) {
    if (t.input_buffered || t.curses_watches_resize) return true;
    if (!t.input_gate.take()) return false;
    pollfd fd{t.in_fd, POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
}

}  // namespace

void Console::poll_input() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_) return;
    Terminal& t = *terminal_;
    note_terminal_size(t);
    if (!keyboard.takes_keys() || !input_may_wait(t)) return;
    t.input_buffered = false;
    // Keys are taken while the buffer has room, and a bounded number per
    // call: a flood of input cannot hold the program.
    for (int n = 0;; ++n) {
        if (n == 256 || !keyboard.takes_keys()) {
            t.input_buffered = true;  // curses may hold more
            break;
        }
        wint_t ch = 0;
        int kind = wget_wch(stdscr, &ch);
        if (kind == ERR) break;
        Keystroke key;
        if (kind == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                note_terminal_size(t);
                t.picture.redraw_all();
                clearok(curscr, TRUE);
            } else if (ch == KEY_MOUSE) {
                if (key_of_mouse(key)) keyboard.deliver(key, KeySource::terminal);
            } else if (key_of_code(static_cast<int>(ch), key)) {
                keyboard.deliver(key, KeySource::terminal);
            }
            continue;
        }
        if (ch == 27) {
            // Esc with a character right behind it is an Alt key (Meta);
            // alone, or before another key, it is Esc.
            wint_t next = 0;
            int next_kind = wget_wch(stdscr, &next);
            std::uint8_t alt = next_kind == OK ? alt_scan(static_cast<char32_t>(next)) : 0;
            if (alt != 0) {
                keyboard.deliver({0, alt}, KeySource::terminal);
                continue;
            }
            keyboard.deliver({27, 1}, KeySource::terminal);
            if (next_kind == ERR) continue;
            if (next_kind == KEY_CODE_YES) {
                if (key_of_code(static_cast<int>(next), key))
                    keyboard.deliver(key, KeySource::terminal);
                continue;
            }
            ch = next;
            if (ch == 27) {
                unget_wch(27);  // it may start an Alt key of its own
                t.input_buffered = true;
                continue;
            }
        }
        if (key_of_char(static_cast<char32_t>(ch), key)) keyboard.deliver(key, KeySource::terminal);
    }
}

void Console::look_again() {
    if (terminal_ != nullptr) terminal_->input_gate.mark_due();
}

void Console::discard_input() {
    start_if_due();
    if (!active_ || suspended_ || !input_alive_) return;
    Terminal& t = *terminal_;
    flushinp();  // the terminal's pending input and what curses read ahead
    t.input_buffered = false;
}

}  // namespace pc
