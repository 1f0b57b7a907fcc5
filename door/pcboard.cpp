// The two readers of PCBOARD.SYS. Both take the file's first 128 bytes as
// one record and pick the caller's fields at fixed offsets.
#include "door/pcboard.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/text.h"
#include "door/exit.h"
#include "door/state.h"
#include "door/words.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace door {

namespace {

constexpr std::size_t record_size = 128;
using Record = std::array<std::uint8_t, record_size>;

// The record's bytes from an offset, as text.
std::string_view bytes_at(const Record& record, std::size_t offset, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(record.data()) + offset, size);
}

std::int16_t signed_word_at(const Record& record, std::size_t offset) {
    return static_cast<std::int16_t>(record[offset] | record[offset + 1] << 8);
}

[[noreturn]] void too_short(std::string_view path) {
    pc::screen.write_line(("The system file " + Text(path) + " is shorter than 128 bytes.").view());
    pc::run_error(100);
}

// Reads the first record of an existing file for reading only (a BBS may
// leave the file read-only); false when it cannot be opened.
bool read_record(std::string_view path, Record& record) {
    if (!pc::is_file(path)) return false;
    pc::RecordFile file;
    if (file.open_plain_read_only(path, record.size()) != 0) return false;
    if (file.record_count() < 1) too_short(path);
    file.read(record.data());
    file.close();
    return true;
}

// ---------------------------------------------------------------------------
// PCBoard 12

bool name_gap(char byte) {
    return byte == ' ' || byte == '\0';
}

// The bytes before the first blank or NUL are the first name; every later
// byte that is neither makes up the last name, so its blanks are lost.
void split_pcboard12_name(std::string_view name) {
    std::size_t i = 0;
    Text first, last;
    while (i < name.size() && !name_gap(name[i])) first += name[i++];
    for (; i < name.size(); ++i) {
        if (!name_gap(name[i])) last += name[i];
    }
    state.user_first = name_bytes(first.view());
    state.user_last = name_bytes(last.view());
}

void set_pcboard12_speed(std::uint8_t code) {
    state.caller_baud = 300;
    switch (code) {
        case '1':
            state.caller_baud = 1200;
            break;
        case '2':
            state.caller_baud = 2400;
            break;
        case '4':
            state.caller_baud = 4800;
            break;
        case '9':
            state.caller_baud = 9600;
            break;
        case 'L':
            state.local_mode = true;
            break;
        default:
            break;
    }
}

double whole_mbf_at(const Record& record, std::size_t offset) {
    return std::trunc(decode_mbf_single(record.data() + offset));
}

// The minutes left from the three times in seconds, rounded, at most 255.
// More time used than allowed leaves none, so the call ends at once.
std::int16_t pcboard12_minutes(double a, double b, double c) {
    const double minutes = std::round((b - (c - a)) / 60.0);
    if (minutes < 0) return 0;
    if (minutes > 255) return 255;
    return static_cast<std::int16_t>(minutes);
}

// ---------------------------------------------------------------------------
// PCBoard 14

struct Speed {
    std::int32_t value = 0;
    int error_position = 0;
};

// Five digits, or four when the fifth byte is not one; invalid text gives 0
// (the conversion's value on an error).
Speed pcboard14_speed(const Record& record) {
    common::NumberResult n = common::text_to_number(bytes_at(record, 18, 5));
    if (n.error_position == 5) n = common::text_to_number(bytes_at(record, 18, 4));
    return {n.value, n.error_position};
}

void show_pcboard14_lines(const Record& record, std::int32_t port, const Speed& speed,
                          std::int16_t max_minutes) {
    pc::screen.write_line("Port:" + std::string(bytes_at(record, 125, 1)) + " - " +
                          std::to_string(port));
    pc::screen.write_line("Baud:" + std::string(bytes_at(record, 18, 4)) + " - " +
                          std::to_string(speed.value) +
                          " Err:" + std::to_string(speed.error_position));
    pc::screen.write_line("Max Time:" + std::to_string(max_minutes));
}

std::uint16_t known_speed(std::int32_t speed) {
    if (speed == 120) return 1200;
    if (speed == 240) return 2400;
    return static_cast<std::uint16_t>(speed);
}

// "Y" is ANSI; "N", "7" and every other byte are not.
bool pcboard14_graphics(std::uint8_t byte) {
    return byte == 'Y';
}

// The part of the full name after its first blank, the whole name without.
std::string_view after_first_blank(std::string_view name) {
    const std::size_t space = name.find(' ');
    return space == name.npos ? name : name.substr(space + 1);
}

void set_pcboard14_names(const Record& record) {
    const Text first = name_bytes(bytes_at(record, 25, 15));
    const Text last = name_bytes(after_first_blank(bytes_at(record, 84, 25)));
    state.user_first = trim(common::proper_case(first.view()).view());
    state.user_last = trim(common::proper_case(last.view()).view());
}

}  // namespace

double decode_mbf_single(const std::uint8_t bytes[4]) {
    const int exponent = bytes[3];
    if (exponent == 0) return 0.0;
    const std::uint32_t mantissa =
        static_cast<std::uint32_t>(bytes[2] & 0x7F) << 16 | bytes[1] << 8 | bytes[0];
    const double value = std::ldexp(1.0 + mantissa / 8388608.0, exponent - 129);
    return (bytes[2] & 0x80) != 0 ? -value : value;
}

void read_pcboard12() {
    const Text path = state.bbs_file;
    Record record{};
    if (!read_record(path.view(), record)) stop("Can't read system file " + path, StopScreen::kept);
    state.local_mode = false;
    split_pcboard12_name(bytes_at(record, 14, 25));
    set_pcboard12_speed(record[10]);
    state.caller_ansi = record[57] == '0';
    state.time_allowed = pcboard12_minutes(whole_mbf_at(record, 72), whole_mbf_at(record, 76),
                                           whole_mbf_at(record, 80));
    state.user_first = common::proper_case(state.user_first.view());
    state.user_last = common::proper_case(state.user_last.view());
}

void read_pcboard14() {
    const Text path = state.bbs_file;
    if (!pc::is_file(path.view())) stop("Cannot Open " + path);
    Record record{};
    if (!read_record(path.view(), record)) {
        stop("...Unable to open " + path + " file...", StopScreen::kept);
    }
    std::int32_t port = number_or_zero(bytes_at(record, 125, 1));
    const Speed speed = pcboard14_speed(record);
    if (speed.error_position != 0) port = 0;
    const std::int16_t allowed = signed_word_at(record, 109);
    show_pcboard14_lines(record, port, speed, allowed);
    state.caller_baud = known_speed(speed.value);
    state.caller_ansi = pcboard14_graphics(record[11]);
    state.time_allowed = static_cast<std::int16_t>(allowed - signed_word_at(record, 54));
    set_pcboard14_names(record);
    state.com_port = static_cast<std::uint8_t>(port);
    state.local_mode = state.caller_baud == 0;
}

}  // namespace door
