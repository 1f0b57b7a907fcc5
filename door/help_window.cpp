// The help window lists the sysop's hot keys in a framed box over the local
// screen. It is drawn on the sysop's screen only and left there until
// later output covers it; the key wait goes on meanwhile.
#include "door/help_window.h"

#include <string_view>

#include "door/state.h"
#include "pc/screen.h"

namespace door {

namespace {

constexpr std::uint8_t white_on_blue = 0x1F, yellow_on_blue = 0x1E, cyan_on_blue = 0x1B;

struct HelpLine {
    int row;
    std::string_view text;
};

constexpr HelpLine key_lines[] = {
    {5, "Alt-I: System Info"},       {6, "Alt-C: Chat Mode"},
    {7, "Alt-D: Drop to DOS"},       {8, "Alt-H: Help (This Screen)"},
    {9, "Alt-F: Filter Toggle"},     {10, "Alt-E: On-Line Editor (If Any)"},
    {11, "Up-Arrow: Time Limit +2"}, {12, "Dn-Arror: Time Limit -2"},
};

void double_framed_box() {
    const pc::FrameChars earlier = pc::screen.frame_chars();
    pc::screen.set_frame_chars(pc::double_frame);
    pc::screen.frame_window(1, 1, 80, 23, white_on_blue, true, white_on_blue);
    pc::screen.set_frame_chars(earlier);
}

}  // namespace

void help_window() {
    double_framed_box();
    pc::screen.write_centred(2, "<<< (DOOR HELP WINDOW) >>>", yellow_on_blue);
    for (const HelpLine& line : key_lines)
        pc::screen.write_centred(line.row, line.text, cyan_on_blue);
    pc::screen.write_centred(22, state.door_title.view(), yellow_on_blue);
    pc::screen.move_cursor(1, 20);
}

}  // namespace door
