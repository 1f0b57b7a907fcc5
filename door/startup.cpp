// The door's start-up: the local screen, the run-time fields, the exit
// handler, the configuration, the command-line switch, the caller (typed at
// the console, the sysop's own name, or from the BBS's drop file) and the
// line. Its messages go to the local screen only.
#include "door/startup.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "common/text.h"
#include "door/config.h"
#include "door/dropfile.h"
#include "door/exit.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "door/status.h"
#include "door/sysop_keys.h"
#include "door/words.h"
#include "pc/clock.h"
#include "pc/com/line_device.h"
#include "pc/console.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/line_editor.h"
#include "pc/screen.h"
#include "pc/viewer_port.h"
#include "serial/line.h"
#include "serial/uart.h"

namespace door {

namespace {

constexpr std::uint8_t white_on_blue = 0x1F, yellow_on_blue = 0x1E, cyan_on_blue = 0x1B,
                       green_on_blue = 0x1A;

// The local text window: every line above the status line.
void set_text_window() {
    pc::screen.set_window(1, 1, 80, state.screen_rows - 1);
}

void prepare_screen() {
    pc::screen.set_frame_chars(pc::single_frame);
    pc::screen.set_blink(false);
    state.screen_rows = 25;
    pc::screen.clear_window();
    set_text_window();
}

void reset_run_time_fields() {
    state.node = 0;
    state.pushed_key = 0;
    state.stacked_commands.clear();
    state.line_up = false;
    state.line_on_bios = false;
    state.filter_on = false;
    state.filter_shown = false;
    state.status_redraw = true;
    state.door_title = "Latch Works";
}

void set_local_colours() {
    pc::screen.clear_window();
    set_text_window();
    set_local_foreground(state.default_fore);
    set_local_background(state.default_back);
}

bool help_asked(std::string_view first) {
    return first == "?" || first == "/?";
}

[[noreturn]] void show_help_banner() {
    pc::screen.clear_window();
    pc::screen.frame_window(1, 1, 80, 23, white_on_blue, true, white_on_blue);
    pc::screen.write_centred(2, "Latch Works: the door support behind this program",
                             yellow_on_blue);
    pc::screen.write_centred(5, "//-- Latch Works --\\\\", cyan_on_blue);
    pc::screen.write_centred(7, "/L Local Mode", green_on_blue);
    pc::screen.write_centred(8, "/S Sysop Fast-Logon", green_on_blue);
    pc::screen.write_centred(22, state.door_title.view(), yellow_on_blue);
    pc::screen.move_cursor(1, 23);
    pc::keyboard.flush();
    pc::halt(0);
}

// A name typed at the sysop's keyboard after its prompt, at most 30 bytes,
// proper-cased. The keyboard's own line entry takes it, not the caller's:
// accented letters stay, cursor keys type nothing, and no hot key or status
// service runs inside the prompt. A control key that the entry takes (DEL)
// is no part of the name.
Name ask_name(std::string_view prompt) {
    pc::screen.write_line(prompt);
    pc::screen.write(">");
    const Name typed = pc::edit_line(Name::capacity);
    return common::proper_case(name_bytes(typed.view()).view());
}

void local_logon(bool sysop) {
    // A local logon is played at the sysop's keyboard. With no terminal to
    // type on it would wait for keys for ever, so it stops here and says so
    // where it can be read (there is no screen to show it on).
    if (!pc::keyboard.has_source())
        pc::halt_without_screen("a local logon needs a terminal on standard input and output");
    state.local_mode = true;
    pc::screen.clear_window();
    pc::screen.write_line("Local mode operation enabled.");
    pc::screen.write_line("");
    if (sysop) {
        state.user_first = name_bytes(state.sysop_first.view());
        state.user_last = name_bytes(state.sysop_last.view());
        pc::screen.write_line(("Sysop Fast-Logon. Assuming user name of : " + state.user_first +
                               " " + state.user_last)
                                  .view());
    } else {
        state.user_first = ask_name("Please enter your first name:");
        state.user_last = ask_name("Please enter your last name:");
    }
    state.caller_ansi = true;
    state.time_allowed = 120;
}

// What a start without a drop file assumes: a remote caller with ANSI, no
// name, and the configured time. A reader that runs fills over it.
void assume_no_drop_file() {
    state.user_first.clear();
    state.user_last.clear();
    state.caller_ansi = true;
    state.local_mode = false;
    state.caller_baud = 0;
    state.time_allowed = state.max_time;
}

void remote_start(bool read_drop) {
    // Before anything is shown: when the caller's line is the terminal the
    // door was started on, the sysop's screen must never be drawn there.
    pc::line_devices.keep_console_off(state.com_device.view());
    assume_no_drop_file();
    if (!read_drop) return;
    read_drop_file();
    // The drop file may have put the line on a handle of its own.
    pc::line_devices.keep_console_off(state.com_device.view());
    if (state.time_allowed > state.max_time) state.time_allowed = state.max_time;
}

// Connects the opened COM port to its device on this machine (COMDEVICE,
// or the port's usual device). A port the PC already has a line on (one
// connected before the door started) keeps it. Gives back the line that
// tells the sysop which device failed and why, or an empty text.
Text connect_com_port() {
    const int port = state.com_port - 1;
    if (pc::line_devices.attached(port)) return {};
    const pc::LineOpening cable = pc::line_devices.open(port, state.com_device.view());
    if (cable.connected) return {};
    return Text("COM" + std::to_string(state.com_port) + " is " + cable.device + ": " +
                cable.reason);
}

// With the line up, the sysop may watch this node from any terminal: the
// node's own socket in the door's folder, by the drop file's node number,
// or the first parameter's when the drop file has none. A node without one
// still plays, and the sysop reads why among the start-up lines: they are
// held for two seconds then, as the game clears them at once.
void open_viewer_socket() {
    const int node = state.node != 0 ? state.node : number_or_zero(pc::param_str(1).view());
    std::string reason;
    if (pc::viewer_port.open(pc::viewer_socket_name(node), reason)) return;
    pc::screen.write_line(reason);
    pc::delay(2000);
}

// A BBSTYPE word the door does not know leaves it no drop file to read on
// a remote start: the sysop is told so, and the start goes on without one.
Text unread_bbs_type_note(bool read_drop) {
    if (!read_drop || state.bbs_type != bbs::none || state.unknown_bbs_type.empty()) return {};
    return "BBSTYPE " + state.unknown_bbs_type +
           " is not a BBS type this door reads; no drop file is read";
}

// Lines for the sysop written again after each clear of the screen, so
// that the line's messages do not wipe them; empty ones are passed over.
void write_notes(std::initializer_list<std::string_view> notes) {
    for (std::string_view note : notes) {
        if (!note.empty()) pc::screen.write_line(note);
    }
}

void open_line(const Text& note) {
    const Text failed_device = connect_com_port();
    // What the caller's terminal shows is the line's business: the door
    // and the local screen stay in code page 437.
    if (state.charset_utf8) pc::line_devices.set_utf8(state.com_port - 1, true);
    // The built-in driver reports its own install error below these lines.
    if (state.internal_driver) write_notes({note.view(), failed_device.view()});
    if (!serial::line_open(state.internal_driver, state.line_port)) {
        pc::screen.clear_window();
        write_notes({note.view(), failed_device.view()});
        stop("Fossil Driver Not Installed.  Aborting Program!", StopScreen::kept);
    }
    state.line_up = true;
    pc::screen.clear_window();
    write_notes({note.view()});
    if (!state.internal_driver) pc::screen.write_line("Fossil Initialized, Setting Baud Rate.");
    if (state.locked_baud != 0) {
        pc::screen.write_line("Setting Locked Baud Rate To: " + std::to_string(state.locked_baud));
        serial::line_set_rate(state.locked_baud);
    } else {
        serial::line_set_rate(state.caller_baud);
    }
    open_viewer_socket();
}

void finish() {
    set_foreground(state.default_fore);
    set_background(state.default_back);
    state.line_count = 1;
    state.time_adjust = 0;
    state.time_out_threshold = 2;
    pc::keyboard.flush();
    state.user_first = common::proper_case(state.user_first.view());
    state.user_last = common::proper_case(state.user_last.view());
    state.stacking_allowed = true;
    // From the first wait on: the status row and the time limit (with
    // STATUS on), and the sysop's hot keys.
    if (state.status_enabled) set_status_service(status_service);
    set_hot_key_dispatch(hot_key);
    // Output the line has no room for waits in the key loop's way.
    serial::set_room_wait(wait_for_line_room);
}

}  // namespace

void door_startup(std::string_view config_file_name) {
    prepare_screen();
    reset_run_time_fields();
    // The built-in driver's exit hook comes first, so that it runs after the
    // door's exit handler, which still sends on the line.
    serial::uart_register_exit_hook();
    pc::add_exit_handler(exit_handler);
    read_config(config_file_name);
    set_local_colours();

    const Text first = pc::param_str(1);
    if (help_asked(first.view())) show_help_banner();
    record_start_time();

    const Text option = upper_case(first.view());
    const bool read_drop = option != "/M";
    if (pc::param_count() >= 1 && (option == "/L" || option == "/S")) {
        local_logon(option == "/S");
    } else {
        remote_start(read_drop);
    }

    state.line_port =
        static_cast<std::uint16_t>(state.internal_driver ? state.com_port : state.com_port - 1);
    state.colour_codes = state.caller_ansi;
    if (!state.local_mode) open_line(unread_bbs_type_note(read_drop));
    finish();
}

}  // namespace door
