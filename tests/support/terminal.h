// A terminal emulator (libvterm) that tests feed bytes to and read cells
// back from: the sysop's terminal of a program run under a pty (UTF-8), or a
// caller's ANSI terminal on the door's line (code page 437, as a BBS
// caller's terminal shows the door's bytes).
#pragma once

#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "pc/cp437.h"

namespace testpc {

class Terminal {
  public:
    enum class Encoding { utf8, cp437 };

    Terminal(int rows, int columns, Encoding encoding = Encoding::utf8) : encoding_(encoding) {
        vterm_ = vterm_new(rows, columns);
        vterm_set_utf8(vterm_, 1);
        screen_ = vterm_obtain_screen(vterm_);
        vterm_screen_enable_altscreen(screen_, 1);
        callbacks_.settermprop = on_property;
        callbacks_.bell = on_bell;
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_reset(screen_, 1);
    }
    ~Terminal() { vterm_free(vterm_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Bytes as the terminal receives them. In code page 437 the terminal is
    // a BBS caller's ANSI terminal: the controls it acts on (bell,
    // backspace, line feed, carriage return, escape) stay controls, every
    // other byte is the glyph a PC shows, and the sequences that ANSI.SYS
    // reads otherwise than a VT100 act as there: clearing the screen
    // (ESC[2J) takes the cursor home, ESC[s and ESC[u save and restore the
    // cursor's position only.
    void feed(std::string_view bytes) {
        if (encoding_ == Encoding::utf8) {
            vterm_input_write(vterm_, bytes.data(), bytes.size());
            return;
        }
        std::string glyphs;
        for (char byte : bytes) {
            const auto b = static_cast<std::uint8_t>(byte);
            if (!sequence_.empty()) {
                sequence_ += byte;
                const bool csi = sequence_[1] == '[';
                if (!csi || (sequence_.size() > 2 && b >= 0x40 && b <= 0x7E)) {
                    ansi_sys_sequence(glyphs);
                    sequence_.clear();
                }
            } else if (b == 27) {
                sequence_ = byte;
            } else if (b == 7 || b == 8 || b == 10 || b == 13) {
                glyphs += byte;
            } else {
                append_utf8(glyphs, pc::cp437_to_unicode(b));
            }
        }
        vterm_input_write(vterm_, glyphs.data(), glyphs.size());
    }

    int rows() const {
        int rows = 0, columns = 0;
        vterm_get_size(vterm_, &rows, &columns);
        return rows;
    }
    int columns() const {
        int rows = 0, columns = 0;
        vterm_get_size(vterm_, &rows, &columns);
        return columns;
    }

    // The text of a row (1-based) as UTF-8, trailing blanks cut.
    std::string row(int row) const {
        std::string text;
        for (int column = 1; column <= columns(); ++column) {
            VTermScreenCell c = cell(row, column);
            char32_t ch = c.chars[0] == 0 ? U' ' : c.chars[0];
            append_utf8(text, ch);
        }
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    bool shows(const std::string& text) const {
        for (int r = 1; r <= rows(); ++r)
            if (row(r).find(text) != std::string::npos) return true;
        return false;
    }

    VTermScreenCell cell(int row, int column) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &c);
        return c;
    }

    // The terminal's cursor, row and column from 1.
    std::pair<int, int> cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
        return {pos.row + 1, pos.col + 1};
    }

    bool alternate_screen() const { return alternate_screen_; }
    bool cursor_visible() const { return cursor_visible_; }
    int bells() const { return bells_; }

    // The terminal window changes size.
    void set_size(int rows, int columns) { vterm_set_size(vterm_, rows, columns); }

    // The PC colour (0-15) a terminal colour stands for; -1 for the
    // terminal's default colour or one that is not of the 16.
    int pc_colour(VTermColor colour) const {
        static constexpr int pc_of_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        if ((colour.type & VTERM_COLOR_DEFAULT_MASK) != 0) return -1;
        if (VTERM_COLOR_IS_INDEXED(&colour)) {
            int index = colour.indexed.idx;
            return index < 16 ? pc_of_ansi[index & 7] + (index & 8) : -1;
        }
        VTermState* state = vterm_obtain_state(vterm_);
        for (int index = 0; index < 16; ++index) {
            VTermColor entry;
            vterm_state_get_palette_color(state, index, &entry);
            vterm_state_convert_color_to_rgb(state, &entry);
            if (entry.rgb.red == colour.rgb.red && entry.rgb.green == colour.rgb.green &&
                entry.rgb.blue == colour.rgb.blue)
                return pc_of_ansi[index & 7] + (index & 8);
        }
        return -1;
    }

    // The PC colours of a cell, foreground and background: a bold colour of
    // the first eight is its bright one, as an ANSI terminal shows bold on a
    // PC, and the terminal's default colours are light grey on black.
    std::pair<int, int> pc_colours(int row, int column) const {
        const VTermScreenCell c = cell(row, column);
        int foreground = pc_colour(c.fg);
        int background = pc_colour(c.bg);
        if (foreground < 0) foreground = 7;
        if (background < 0) background = 0;
        if (c.attrs.bold && foreground < 8) foreground += 8;
        return {foreground, background};
    }

    VTermColor rgb(VTermColor colour) const {
        vterm_screen_convert_color_to_rgb(screen_, &colour);
        return colour;
    }

  private:
    // A whole escape sequence, after the glyphs before it.
    void ansi_sys_sequence(std::string& glyphs) {
        if (sequence_ == "\x1b[s" || sequence_ == "\x1b[u") {
            vterm_input_write(vterm_, glyphs.data(), glyphs.size());
            glyphs.clear();
            VTermPos pos{};
            vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
            if (sequence_ == "\x1b[s") {
                saved_ = pos;
            } else {
                glyphs = "\x1b[" + std::to_string(saved_.row + 1) + ";" +
                         std::to_string(saved_.col + 1) + "H";
            }
            return;
        }
        glyphs += sequence_;
        if (sequence_ == "\x1b[2J") glyphs += "\x1b[H";
    }

    static void append_utf8(std::string& out, char32_t ch) {
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0x800) {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (ch >> 12));
            out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }

    static int on_bell(void* user) {
        ++static_cast<Terminal*>(user)->bells_;
        return 1;
    }

    static int on_property(VTermProp property, VTermValue* value, void* user) {
        auto* self = static_cast<Terminal*>(user);
        if (property == VTERM_PROP_ALTSCREEN) self->alternate_screen_ = value->boolean;
        if (property == VTERM_PROP_CURSORVISIBLE) self->cursor_visible_ = value->boolean;
        return 1;
    }

    Encoding encoding_;
    std::string sequence_;  // an escape sequence begun, not ended yet
    VTermPos saved_{};      // where ESC[s found the cursor
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool alternate_screen_ = false;
    bool cursor_visible_ = true;
    int bells_ = 0;
};

}  // namespace testpc
