// The chat: both sides type into one conversation that both screens show.
// Every key, whichever side typed it, is echoed to the caller and to the
// sysop's screen; the colour tells the sides apart. The sysop's cursor
// decides where a row ends, for both screens: a word that runs past column
// 75 is rubbed out and written again at the start of the next row.
#include "door/chat.h"

#include <string_view>

#include "door/exit.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/screen.h"

namespace door {

namespace {

constexpr std::uint8_t backspace = 8, enter = 13, escape = 27, blank = 32;
constexpr int last_chat_column = 75;
constexpr int local_colour = 9, caller_colour = 14;

// One chat's own record; a chat started inside a chat has its own.
struct ChatState {
    bool last_remote = false;       // the side whose colour is in effect
    std::uint16_t wrap_column = 0;  // the column after the row's last blank, 0: none
    Text word;                      // typed since the last blank or line end
};

void echo(std::uint8_t k) {
    const char byte = static_cast<char>(k);
    write_text(std::string_view(&byte, 1));
}

void take_side(ChatState& chat) {
    if (state.key_from_remote == chat.last_remote) return;
    set_foreground(state.key_from_remote ? caller_colour : local_colour);
    chat.last_remote = state.key_from_remote;
}

// Past column 75 the row ends; the unfinished word moves to the next row
// when a blank on this row tells where it began.
void wrap(const ChatState& chat) {
    if (pc::screen.cursor_column() <= last_chat_column) return;
    if (chat.wrap_column == 0) {
        write_line("");
        return;
    }
    while (pc::screen.cursor_column() > chat.wrap_column) write_text("\b \b");
    write_line("");
    write_text(chat.word.view());
}

void chat_key(ChatState& chat, std::uint8_t k) {
    take_side(chat);
    echo(k);
    if (k == backspace) {
        write_text(" \b");
        if (!chat.word.empty()) chat.word.pop_back();
    }
    if (k == enter) {
        write_text("\n");
        chat.wrap_column = 0;
        chat.word.clear();
    }
    if (k != blank && k != backspace && k != enter) chat.word.push_back(static_cast<char>(k));
    if (k == blank) {
        chat.wrap_column = static_cast<std::uint16_t>(pc::screen.cursor_column());
        chat.word.clear();
    }
    wrap(chat);
}

}  // namespace

void sysop_chat() {
    write_line("");
    set_foreground(12);
    write_line("Chat mode enabled.  ESC exits.");
    set_foreground(local_colour);
    ChatState chat;
    std::uint8_t k = 0;
    do {
        check_carrier();
        k = read_key();
        check_carrier();
        chat_key(chat, k);
    } while (k != escape);
    set_foreground(state.default_fore);
    write_line(state.end_chat_text.view());
}

}  // namespace door
