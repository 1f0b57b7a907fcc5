// The caller's terminal: what came down the line, rendered by libvterm into
// an 80 by 25 screen, to be held against what the sysop's screen shows.
// The bytes are taken one byte a character (no UTF-8); a cell shows the
// byte that was sent when it is printable ASCII. As on the ANSI terminals
// of BBS callers, erasing the screen (ESC [2J) also puts the cursor home.
// Header-only, like the other helpers of the far end.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "pc/screen.h"

namespace testpc {

class CallerScreen {
  public:
    CallerScreen() : vt_(vterm_new(25, 80)) {
        vterm_set_utf8(vt_, 0);
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~CallerScreen() { vterm_free(vt_); }
    CallerScreen(const CallerScreen&) = delete;
    CallerScreen& operator=(const CallerScreen&) = delete;

    void feed(std::string_view bytes) {
        std::string text = held_ + std::string(bytes);
        held_.clear();
        // An erase cut off at the end waits for the rest.
        for (std::size_t keep = std::min<std::size_t>(3, text.size()); keep > 0; --keep) {
            if (std::string_view(erase).starts_with(
                    std::string_view(text).substr(text.size() - keep))) {
                held_ = text.substr(text.size() - keep);
                text.resize(text.size() - keep);
                break;
            }
        }
        for (std::size_t at = text.find(erase); at != std::string::npos;
             at = text.find(erase, at + 1))
            text.insert(at + erase.size(), "\x1b[H");
        if (!text.empty()) vterm_input_write(vt_, text.data(), text.size());
    }

    // The byte a cell shows (a blank for an empty cell); 1-based.
    unsigned char byte(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        const std::uint32_t ch = cell.chars[0];
        return ch == 0 || ch > 0xFF ? ' ' : static_cast<unsigned char>(ch);
    }

    std::string row(int r) const {
        std::string text;
        for (int c = 1; c <= 80; ++c) text += static_cast<char>(byte(r, c));
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

  private:
    static constexpr std::string_view erase = "\x1b[2J";
    VTerm* vt_;
    std::string held_;
    VTermScreen* screen_;
};

// The cells of the sysop's text window (rows 1 to 24) whose byte is a
// printable ASCII character and differs on the caller's screen, as
// "row,column" notes; empty when they all agree. Cells that show control
// or graphics bytes are the local screen's own (the caller's terminal may
// draw them otherwise).
template <typename SysopScreen>
std::string differences(const SysopScreen& sysop, const CallerScreen& caller) {
    std::string notes;
    for (int r = 1; r <= 24; ++r) {
        for (int c = 1; c <= 80; ++c) {
            const unsigned char local = sysop.cells[r - 1][c - 1].ch;
            if (local < 0x20 || local > 0x7E) continue;
            if (caller.byte(r, c) != local) {
                notes += std::to_string(r) + "," + std::to_string(c) + " ";
                break;  // one note a row
            }
        }
    }
    return notes;
}

}  // namespace testpc
