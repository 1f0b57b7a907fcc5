// Door output: every byte the door shows goes to the caller (unless local)
// and to the sysop's screen, through the ANSI interpreter when the caller
// has ANSI.
#pragma once

#include <string_view>

namespace door {

void write_text(std::string_view text);
// write_text of text and then of after, as one block for the caller with
// one look at the carrier.
void write_text_then(std::string_view text, std::string_view after);
void write_line(std::string_view text);
void clear_screen();
void set_foreground(int colour);
void set_background(int colour);
void move_cursor(int column, int row);
void set_local_foreground(int colour);
void set_local_background(int colour);
void more_prompt();

}  // namespace door
