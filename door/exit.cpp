// The carrier check with its hang-up log, and the handler that closes the
// line and puts the local screen back at every end of the program.
#include "door/exit.h"

#include <string>
#include <string_view>

#include "common/text.h"
#include "door/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "serial/line.h"

namespace door {

namespace {

constexpr std::string_view log_name = "HANG.TXT";

constexpr std::string_view weekday_names[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view month_names[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};

// The hour as the log writes it: 0 to 11 as they are, 12 as 12, 13 to 21
// as one digit after a blank, 22 and 23 as 10 and 11.
std::string hour_part(int hour) {
    if (hour <= 12) return std::to_string(hour);
    if (hour <= 21) return " " + std::to_string(hour - 12);
    return std::to_string(hour - 12);
}

void show_hang_up() {
    pc::screen.clear_window();
    pc::screen.write_line("Carrier Lost!  There goes Alt-H <grin>!");
    pc::screen.write_line("");
    pc::screen.write_line("Returning to BBS!");
}

[[noreturn]] void log_failure(int error) {
    pc::screen.write_line("The hang-up log HANG.TXT cannot be written.");
    pc::run_error(error);
}

void log_hang_up() {
    // Built in a full-length text: a name alone would keep the line to 30.
    const Text entry = Text(state.user_first) + " " + state.user_last + " Hung Up On " +
                       date_text() + " at " + time_text();
    pc::TextWriter log;
    const int error = pc::is_file(log_name) ? log.append(log_name) : log.create(log_name);
    if (error != 0) log_failure(error);
    log.write_line(entry.view());
    log.close();
}

// The close-down of a line that start-up opened, also when a shell's
// re-open left it to the BIOS: what no FOSSIL answers is just not done.
void close_line() {
    serial::line_flush();
    if (!state.internal_driver) pc::screen.write_line("De-Initializing Fossil Driver.");
    serial::line_close();
    state.line_up = false;
    state.line_on_bios = false;
}

}  // namespace

Text time_text() {
    const pc::TimeOfDay now = pc::clock().time_of_day();
    const std::string_view suffix = now.hour < 12 ? " a.m." : " p.m.";
    return Text(hour_part(now.hour) + ":" + common::two_digits(now.minute) + ":" +
                common::two_digits(now.second) + std::string(suffix));
}

Text date_text() {
    const pc::Date today = pc::clock().date();
    return Text(std::string(weekday_names[today.weekday]) + " " +
                std::string(month_names[today.month - 1]) + " " + std::to_string(today.day) + ", " +
                std::to_string(today.year));
}

void stop(std::string_view message, StopScreen screen) {
    if (screen == StopScreen::cleared) pc::screen.clear_window();
    pc::screen.write_line(message);
    pc::halt(0);
}

void check_carrier() {
    if (state.local_mode) return;
    if (!serial::line_carrier_lost()) return;
    show_hang_up();
    log_hang_up();
    pc::halt(0);
}

void exit_handler() {
    pc::delay(2000);
    if (state.line_up || state.line_on_bios) close_line();
    if (state.restore_25_lines && state.screen_43_lines) {
        pc::screen.set_font8x8(false);
        state.screen_rows = 25;
    }
}

}  // namespace door
