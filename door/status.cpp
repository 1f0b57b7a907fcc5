// The status row: the last row of the sysop's screen, which the caller never
// sees. Its first drawing fills the row with the caller's name, the door's
// title and node; later ones rewrite only the filter indicator and the
// time left. The same service ends the call when the time is used up.
#include "door/status.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "common/text.h"
#include "door/output.h"
#include "door/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/screen.h"

namespace door {

namespace {

constexpr int filter_column = 64;
constexpr int time_column = 70;

// What the service changes on the local screen, to be put back after it.
struct LocalLook {
    int column, row;
    std::int16_t fore, back;
    std::uint8_t attribute;
};

LocalLook remember_look() {
    return {pc::screen.cursor_column(), pc::screen.cursor_row(), state.local_fore, state.local_back,
            pc::screen.attribute()};
}

// The caller's text window comes back with the cursor where it was. The
// attribute byte is put back whole: the ANSI interpreter may have set it
// (an art file's colours) without local_fore and local_back knowing.
void restore_look(const LocalLook& look) {
    set_local_foreground(look.fore);
    set_local_background(look.back);
    pc::screen.set_attribute(look.attribute);
    pc::screen.set_window(1, 1, 80, state.screen_rows - 1);
    pc::screen.move_cursor(look.column, look.row);
    pc::screen.show_cursor();
}

// Text on the status row from a column, in the status colours, and the
// cursor after it. It goes straight into the row: written as TTY output,
// a text reaching column 80 of the screen's last row would scroll the
// whole screen up.
void put_on_row(int column, std::string_view text) {
    const int row = state.screen_rows;
    pc::screen.write_at(row, column, text, pc::screen.attribute());
    const int after = column + static_cast<int>(text.size());
    pc::screen.move_cursor(std::clamp(after, 1, 80), row);
}

int elapsed_minutes(const ElapsedTime& elapsed) {
    return elapsed.hours * 60 + elapsed.minutes;
}

void draw_whole_row() {
    pc::screen.move_cursor(1, state.screen_rows);
    pc::screen.clear_to_end_of_line();
    // Built in a full-length text: a name alone would keep the pair to 30.
    const Text name = Text(state.user_first) + " " + state.user_last;
    put_on_row(1, common::proper_case(name.view()).view());
    const Text title = Text(state.door_title) + " - Node " + std::to_string(state.node);
    put_on_row(40 - static_cast<int>(title.size()) / 2, title.view());
    state.status_redraw = false;
    if (state.filter_allowed) put_on_row(filter_column, "F-OFF");
}

void show_filter() {
    if (!state.filter_allowed) return;
    if (state.filter_shown && !state.filter_on) {
        put_on_row(filter_column, "F-OFF");
        state.filter_shown = false;
    }
    if (!state.filter_shown && state.filter_on) {
        put_on_row(filter_column, "F-ON ");
        state.filter_shown = true;
    }
}

// Minutes and seconds left, the minutes counted one short so that the
// seconds run from 60 down to 1; three blanks wipe what a longer text left.
void show_time() {
    const ElapsedTime elapsed = elapsed_time();
    const auto minutes = static_cast<std::uint16_t>(state.time_allowed - 1 + state.time_adjust -
                                                    elapsed_minutes(elapsed));
    const int seconds = 60 - elapsed.seconds;
    put_on_row(time_column, std::to_string(minutes) + ":" + std::to_string(seconds) + "   ");
}

// With the whole screen still the window and the status colours in
// effect, the message starts on the status row locally.
[[noreturn]] void end_of_time() {
    pc::screen.show_cursor();
    write_line("(*** Time limit exceeded ***)");
    write_line("");
    pc::halt(0);
}

}  // namespace

void record_start_time() {
    state.start_milliseconds = pc::clock().milliseconds();
    const pc::TimeOfDay now = pc::clock().time_of_day();
    state.start_hour = static_cast<std::uint16_t>(now.hour);
    state.start_minute = static_cast<std::uint16_t>(now.minute);
    state.start_second = static_cast<std::uint16_t>(now.second);
    state.start_hundredth = static_cast<std::uint16_t>(now.hundredth);
}

ElapsedTime elapsed_time() {
    const std::int64_t d = (pc::clock().milliseconds() - state.start_milliseconds) / 1000;
    ElapsedTime elapsed;
    elapsed.hours = static_cast<std::uint16_t>(d / 3600);
    elapsed.minutes = static_cast<std::uint16_t>(d % 3600 / 60);
    elapsed.seconds = static_cast<std::uint16_t>(d % 60);
    return elapsed;
}

std::int16_t minutes_left() {
    return static_cast<std::int16_t>(state.time_allowed + state.time_adjust -
                                     elapsed_minutes(elapsed_time()));
}

void status_service() {
    const LocalLook look = remember_look();
    pc::screen.hide_cursor();
    pc::screen.set_window(1, 1, 80, state.screen_rows);
    set_local_foreground(state.status_fore);
    set_local_background(state.status_back);
    if (state.status_redraw) draw_whole_row();
    show_filter();
    show_time();
    if (minutes_left() < state.time_out_threshold) end_of_time();
    restore_look(look);
}

}  // namespace door
