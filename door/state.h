// The door's one record of everything it knows about the caller, the line
// and its own settings. There is exactly one, `door::state`; the start-up
// fills it, the configuration reader sets the settings, and every other
// operation of the door reads it by these names.
#pragma once

#include <cstdint>

#include "common/fixed_string.h"

namespace door {

using Name = common::FixedString<30>;
using Text = common::Text;

// Which drop-file reader runs (BBSTYPE).
namespace bbs {
inline constexpr std::uint8_t none = 1, pcboard12 = 4, wwiv = 5, dorinfo = 7, phoenix = 8,
                              wildcat = 9, pcboard14 = 10, gap = 11, spitfire = 12, gt = 13,
                              door32 = 14;
}

// The settings of the configuration file, with their defaults. read_config
// puts them all back to these before it reads, so a setting is added here
// with its default and nowhere else.
struct DoorSettings {
    std::uint8_t com_port = 1;
    bool internal_driver = false;
    std::uint16_t locked_baud = 0;
    std::uint8_t bbs_type = bbs::none;
    // The word of the last BBSTYPE line when it names no BBS type the door
    // reads (empty when it does, or when there is no such line).
    Text unknown_bbs_type;
    Text bbs_file = "E:\\RA\\DORINFO1.DEF";
    std::int16_t max_time = 60;
    Name sysop_first = "Arvo";
    Name sysop_last = "Kellenbury";
    Text max_plays_text = "3";
    Text start_cash_text = "100";
    Text end_chat_text = "Chat mode ended!";
    bool local_colour = true;
    bool status_enabled = true;
    std::uint8_t status_fore = 15;
    std::uint8_t status_back = 1;
    std::uint16_t default_fore = 7;
    std::uint16_t default_back = 0;
    bool filter_allowed = false;
    bool screen_43_lines = false;
    bool restore_25_lines = false;
    std::uint8_t fore_remap[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    std::uint8_t back_remap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    // What the opened COM port is connected to on this machine: a device
    // path, "STDIO" or "FD n", each maybe after "TELNET"; empty for the
    // port's usual device. A drop file that names the caller's handle
    // replaces it.
    Text com_device;
    // What the caller's terminal shows: code page 437 (false) or UTF-8.
    bool charset_utf8 = false;
};

// The settings are read by the same names as every other field
// (state.com_port); a drop file may still change some of them (com_port).
struct DoorState : DoorSettings {
    // Caller and line.
    Name user_first;
    Name user_last;
    std::uint8_t node = 0;
    bool caller_ansi = false;
    bool local_mode = false;
    std::uint16_t caller_baud = 0;
    std::int16_t time_allowed = 0;
    std::int16_t time_adjust = 0;
    // The time of day when the door started, and the forward clock's count
    // at that moment: the caller's time is counted on the count, so a clock
    // set back, daylight saving time or midnight changes nothing of it.
    std::uint16_t start_hour = 0, start_minute = 0, start_second = 0, start_hundredth = 0;
    std::int64_t start_milliseconds = 0;
    std::uint8_t time_out_threshold = 2;
    std::uint16_t line_port = 0;
    bool line_up = false;
    // The line was closed for a shell and the FOSSIL did not answer when it
    // was opened again: the line calls go on to the port, where the BIOS
    // serial services answer them, and the end still closes it down.
    bool line_on_bios = false;

    // Run-time fields.
    common::FixedString<60> door_title = "Latch Works";
    std::int16_t screen_rows = 25;
    bool colour_codes = false;
    std::int16_t local_fore = 7;
    std::int16_t local_back = 0;
    std::int16_t line_count = 1;
    bool filter_on = false;
    bool filter_shown = false;
    bool status_redraw = true;
    bool key_from_remote = false;
    std::uint8_t pushed_key = 0;
    Text stacked_commands;
    bool stacking_allowed = false;
};

extern DoorState state;

// Puts the record back to its start (for tests).
void reset_state();

}  // namespace door
