// The readers of the text drop files that BBS packages leave behind, and
// the choice of reader by BBS type. Each reader takes the lines its package
// writes, in order; a line the file does not have reads as empty, so a
// short file gives empty names and zero numbers rather than a stop.
#include "door/dropfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "door/exit.h"
#include "door/pcboard.h"
#include "door/state.h"
#include "door/words.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace door {

namespace {

// ---------------------------------------------------------------------------
// Lines and numbers

// The first lines of a drop file; any line past its end reads as empty.
class Lines {
  public:
    void add(const Text& line) { lines_.push_back(line); }
    const Text& operator()(std::size_t number) const {
        static const Text missing;
        return number >= 1 && number <= lines_.size() ? lines_[number - 1] : missing;
    }

  private:
    std::vector<Text> lines_;
};

// Reads up to `count` lines; nothing when the file cannot be opened (as a
// device or a FIFO cannot).
std::optional<Lines> try_read_lines(std::string_view path, int count) {
    pc::TextReader file;
    if (file.open_plain(path, most_file_bytes) != 0) return std::nullopt;
    Lines lines;
    for (int i = 0; i < count && !file.eof(); ++i) lines.add(file.read_line());
    file.close();
    return lines;
}

Lines read_lines(std::string_view path, int count, const Text& cannot_open) {
    std::optional<Lines> lines = try_read_lines(path, count);
    if (!lines) stop(cannot_open);
    return *lines;
}

std::uint16_t word_of(std::int32_t value) {
    return static_cast<std::uint16_t>(value);
}
std::uint8_t byte_of(std::int32_t value) {
    return static_cast<std::uint8_t>(value);
}
std::int16_t signed_word_of(std::int32_t value) {
    return static_cast<std::int16_t>(value);
}

// The character at a 1-based position, or nothing when the line is shorter.
std::string_view char_at(const Text& line, std::size_t position) {
    return position <= line.size() ? line.view().substr(position - 1, 1) : std::string_view{};
}

bool upper_equals(const Text& line, std::string_view word) {
    return upper_case(line.view()) == word;
}

std::string_view without_leading(std::string_view text, char byte) {
    while (!text.empty() && text.front() == byte) text.remove_prefix(1);
    return text;
}

std::string_view without_trailing(std::string_view text, char byte) {
    while (!text.empty() && text.back() == byte) text.remove_suffix(1);
    return text;
}

std::string_view without_one_leading_space(std::string_view text) {
    if (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// The first word becomes the first name, the rest after it and one space
// the last name.
void split_name(Text line) {
    state.user_first = name_bytes(next_word(line).view());
    state.user_last = name_bytes(line.view());
}

// ---------------------------------------------------------------------------
// DORINFOx.DEF

// The speed ends two characters before "BAUD" ("2400 BAUD,N,8,1" gives
// 2400); a line without "BAUD" has no speed, which means a local call.
std::uint16_t dorinfo_speed(const Text& line) {
    const Text upper = upper_case(line.view());
    const std::size_t at = upper.view().find("BAUD");
    if (at == std::string_view::npos || at < 2) return 0;
    return word_of(number_or_zero(without_one_leading_space(upper.view().substr(0, at - 1))));
}

// ---------------------------------------------------------------------------
// CHAIN.TXT

// A decimal real (digits, an optional fraction and exponent, an optional
// sign); nothing for any other text.
std::optional<double> decimal_real(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789.eE+-") != text.npos) return {};
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return {};
    return value;
}

// The seconds left, rounded to whole minutes (halves away from zero), then
// stored as the configuration stores a number.
void wwiv_time(const Text& line) {
    const double seconds = decimal_real(without_leading(line.view(), ' ')).value_or(0.0);
    char minutes[400];
    std::snprintf(minutes, sizeof minutes, "%.0f", std::round(seconds / 60.0));
    parse_number(minutes, state.time_allowed);
}

// ---------------------------------------------------------------------------
// CALLINFO.BBS

std::uint16_t wildcat_speed(std::string_view code) {
    if (code == "0") return 2400;
    if (code == "1") return 300;
    if (code == "2") return 1200;
    if (code == "3") return 9600;
    if (code == "4") return 19200;
    if (code == "5") return 38400;
    return 0;
}

// ---------------------------------------------------------------------------
// SFDOORS.DAT

// The integer that starts the line after its blanks: a sign and digits;
// 0 when there is none.
std::int32_t first_integer(const Text& line) {
    std::string_view text = line.view();
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(" \t")));
    std::size_t end = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return number_or_zero(text.substr(0, end));
}

// ---------------------------------------------------------------------------
// GTUSER.BBS

std::optional<Text> first_line_of(std::string_view path) {
    std::optional<Lines> lines = try_read_lines(path, 1);
    if (!lines) return std::nullopt;
    return (*lines)(1);
}

int word_count(Text line) {
    int count = 0;
    while (!next_word(line).empty()) ++count;
    return count;
}

// Minutes since midnight of "hh:mm" or "h:mm".
int logon_minutes(const Text& time) {
    const std::string_view t = time.view();
    if (t.size() == 5) return number_or_zero(t.substr(0, 2)) * 60 + number_or_zero(t.substr(3, 2));
    const std::size_t colon = t.find(':');
    const std::string_view hour =
        colon == t.npos || colon == 0 ? std::string_view{} : t.substr(colon - 1, 1);
    return number_or_zero(hour) * 60 +
           number_or_zero(t.substr(std::min<std::size_t>(2, t.size()), 2));
}

// The minutes since the logon. The clock's hour 0 counts as 24 and a time
// before the logon as the next day; the count is then kept within one day,
// so that a logon in the hour after midnight is not taken as a whole day
// ago.
int minutes_since_logon(int logon) {
    const pc::TimeOfDay now = pc::clock().time_of_day();
    int current = (now.hour == 0 ? 24 : now.hour) * 60 + now.minute;
    if (current < logon) current += 1440;
    return ((current - logon) % 1440 + 1440) % 1440;
}

// The speed word's characters before its first comma.
std::string_view speed_part(const Text& word) {
    return word.view().substr(0, word.view().find(','));
}

void read_gt_line(const Text& line) {
    const bool single_name = word_count(line) == 9;
    Text rest = line;
    next_word(rest);
    state.user_first = name_bytes(next_word(rest).view());
    state.user_last = single_name ? Text{} : name_bytes(next_word(rest).view());
    next_word(rest);
    parse_number(speed_part(next_word(rest)), state.caller_baud);
    state.caller_ansi = next_word(rest) == "ANSI";
    next_word(rest);
    const std::int32_t allowed = number_or_zero(next_word(rest).view());
    next_word(rest);
    const int used = minutes_since_logon(logon_minutes(next_word(rest)));
    // Taken in 64 bits: an allowance near the lowest 32-bit number less the
    // minutes used does not fit 32 bits. Its low 16 bits are kept as ever.
    state.time_allowed = signed_word_of(static_cast<std::int32_t>(std::int64_t{allowed} - used));
}

// ---------------------------------------------------------------------------
// The caller's handle: DOOR.SYS line 1 and DOOR32.SYS

// The line on a descriptor the BBS handed down, with telnet spoken on it
// when the BBS says the caller is a telnet client.
Text descriptor_device(std::int32_t handle, bool telnet) {
    return Text(telnet ? "TELNET FD " : "FD ") + Text(std::to_string(handle));
}

// "COM0:STDIO" and "COM0:SOCKETn" name the caller's handle instead of a
// port: the line is on COM1's place, on that handle, and the call is a
// remote one whatever speed the file gives. Gives false for any other
// line 1.
bool read_gap_handle(const Text& line) {
    const Text upper = upper_case(trim(line.view()).view());
    const std::string_view text = upper.view();
    if (text == "COM0:STDIO") {
        state.com_device = "STDIO";
    } else if (text.starts_with("COM0:SOCKET") && text.size() > 11 &&
               text.find_first_not_of("0123456789", 11) == text.npos) {
        state.com_device = descriptor_device(number_or_zero(text.substr(11)), true);
    } else {
        return false;
    }
    state.com_port = 1;
    return true;
}

// DOOR32.SYS speeds go past 65535 (115200); the speed word keeps the
// largest it can hold rather than the low bits of a larger one.
std::uint16_t door32_speed(const Text& line) {
    const std::int32_t speed = number_or_zero(trim(line.view()).view());
    return word_of(std::clamp<std::int32_t>(speed, 0, 65535));
}

// Comm type 0 is a local call unless the configuration names a device for
// the line (some BBS packages write 0 with the caller on the door's
// standard input and output). Types 1 (serial) and 2 (telnet) put the line
// on the handle of line 2; a handle below 0 (written by packages that run
// the door with the caller on standard input and output) gives the
// configured device, or STDIO.
void door32_line(std::int32_t comm_type, std::int32_t handle) {
    if (comm_type != 1 && comm_type != 2) {
        state.local_mode = state.com_device.empty();
        return;
    }
    state.local_mode = false;
    if (handle >= 0) {
        state.com_device = descriptor_device(handle, comm_type == 2);
    } else if (state.com_device.empty()) {
        state.com_device = "STDIO";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The readers

void read_dorinfo() {
    state.node = byte_of(number_or_zero(pc::param_str(1).view()));
    const Text path = state.bbs_file;
    if (!pc::is_file(path.view())) stop("Cannot find " + path);
    const Lines line = read_lines(path.view(), 12, "Can't open " + path);
    state.com_port = byte_of(number_or_zero(char_at(line(4), 4)));
    state.caller_baud = dorinfo_speed(line(5));
    state.local_mode = state.caller_baud == 0;
    state.user_first = name_bytes(line(7).view());
    state.user_last = name_bytes(line(8).view());
    state.caller_ansi = number_or_zero(line(10).view()) > 0;
    const std::string_view time = without_trailing(without_one_leading_space(line(12).view()), ' ');
    state.time_allowed = signed_word_of(number_or_zero(time));
}

void read_wwiv() {
    const Text path = state.bbs_file;
    if (!pc::is_file(path.view())) stop("Cannot Find " + path);
    const Lines line = read_lines(path.view(), 21, "Error Accessing " + path);
    split_name(line(3));
    state.caller_ansi = line(14) != "0";
    wwiv_time(line(16));
    const Text speed = line(20) == "KB" ? Text("0") : line(20);
    state.caller_baud = word_of(number_or_zero(speed.view()));
    state.com_port = byte_of(number_or_zero(line(21).view()));
    state.local_mode = state.caller_baud == 0;
}

void read_phoenix() {
    const Text path = state.bbs_file;
    const Lines line = read_lines(path.view(), 8, "Cannot find " + path);
    const std::string_view name = line(1).view();
    const std::size_t space = name.find(' ');
    state.user_first = name_bytes(name.substr(0, space));
    state.user_last = name_bytes(space == name.npos ? std::string_view{} : name.substr(space + 1));
    state.caller_baud = word_of(number_or_zero(line(2).view()));
    state.com_port = byte_of(number_or_zero(line(3).view()));
    state.local_mode = upper_equals(line(5), "TRUE");
    state.time_allowed = signed_word_of(number_or_zero(line(7).view()));
    state.caller_ansi = upper_equals(line(8), "TRUE");
}

void read_wildcat() {
    const Text path = state.bbs_file;
    if (!pc::is_file(path.view())) stop("Cannot Find " + path + "!");
    const Lines line = read_lines(path.view(), 29, "Error Accessing " + path);
    split_name(line(1));
    state.caller_baud = wildcat_speed(char_at(line(2), 1));
    state.time_allowed = signed_word_of(number_or_zero(line(5).view()));
    state.caller_ansi = upper_equals(line(6), "COLOR");
    state.local_mode = upper_equals(line(28), "LOCAL");
    state.com_port = byte_of(number_or_zero(char_at(line(29), 4)));
}

void read_gap() {
    const Text path = state.bbs_file;
    const Lines line = read_lines(path.view(), 20, "Error Accessing " + path + "!");
    const bool handle = read_gap_handle(line(1));
    if (!handle) state.com_port = byte_of(number_or_zero(char_at(line(1), 4)));
    state.caller_baud = word_of(number_or_zero(line(2).view()));
    Text name = line(10);
    state.user_first = name_bytes(next_word(name).view());
    state.user_last = name_bytes(next_word(name).view());
    state.time_allowed = signed_word_of(number_or_zero(line(19).view()));
    state.caller_ansi = char_at(line(20), 1) == "G";
    state.local_mode = !handle && state.caller_baud == 0;
}

void read_spitfire() {
    const Text path = state.bbs_file;
    const Lines line = read_lines(path.view(), 10, "Error Accessing " + path + "!");
    // Split into the two 30-byte names first: a name padded with blanks
    // beyond its field then loses the blanks and whatever follows them.
    split_name(line(2));
    state.user_first = trim(common::proper_case(state.user_first.view()).view());
    state.user_last = trim(common::proper_case(state.user_last.view()).view());
    state.caller_baud = word_of(number_or_zero(line(5).view()));
    state.local_mode = state.caller_baud == 0;
    state.com_port = byte_of(first_integer(line(6)));
    state.time_allowed = signed_word_of(first_integer(line(7)));
    state.caller_ansi = char_at(line(10), 1) == "T";
}

// The file in the GTPATH folder first, then the configured one. A GT-Power
// call is taken as a remote call; the port stays as configured.
void read_gt_power() {
    const Text in_gt_folder = Text(pc::get_env("GTPATH").value_or("")) + "\\GTUSER.BBS";
    std::optional<Text> line = first_line_of(in_gt_folder.view());
    if (!line) line = first_line_of(state.bbs_file.view());
    // The one stop that moves the cursor after its message.
    if (!line) {
        pc::screen.clear_window();
        pc::screen.write_line(("Unable to Access " + state.bbs_file).view());
        pc::screen.move_cursor(5, 1);
        pc::halt(0);
    }
    read_gt_line(*line);
    state.local_mode = false;
}

void read_door32() {
    const Text path = state.bbs_file;
    if (!pc::is_file(path.view())) stop("Cannot Find " + path + "!");
    const Lines line = read_lines(path.view(), 11, "Error Accessing " + path + "!");
    door32_line(number_or_zero(trim(line(1).view()).view()),
                number_or_zero(trim(line(2).view()).view()));
    state.caller_baud = door32_speed(line(3));
    split_name(trim(line(6).view()).empty() ? line(7) : line(6));
    state.time_allowed = signed_word_of(number_or_zero(trim(line(9).view()).view()));
    state.caller_ansi = number_or_zero(trim(line(10).view()).view()) >= 1;
    state.node = byte_of(number_or_zero(trim(line(11).view()).view()));
}

void read_drop_file() {
    switch (state.bbs_type) {
        case bbs::pcboard12:
            return read_pcboard12();
        case bbs::wwiv:
            return read_wwiv();
        case bbs::dorinfo:
            return read_dorinfo();
        case bbs::phoenix:
            return read_phoenix();
        case bbs::wildcat:
            return read_wildcat();
        case bbs::pcboard14:
            return read_pcboard14();
        case bbs::gap:
            return read_gap();
        case bbs::spitfire:
            return read_spitfire();
        case bbs::gt:
            return read_gt_power();
        case bbs::door32:
            return read_door32();
        default:
            return;
    }
}

}  // namespace door
