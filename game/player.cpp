// The player file FLIPSTK.DAT: its 45-byte records, the login with its
// plays-per-day rule, the new player, the statistics screen and the write
// back at the end of a game.
//
// Several nodes share the file. Every open-use-close holds an advisory lock
// for its whole length, so that one node's scan and append cannot interleave
// with another's; nobody holds it while waiting for the caller. Scans read
// the file in blocks, so that the lock is held briefly even with many
// thousands of players.
#include "game/player.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/file_display.h"
#include "door/input.h"
#include "door/output.h"
#include "door/state.h"
#include "game/prompts.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/files.h"

namespace game {

namespace {

// About 64 KB of records per read.
constexpr long block_records = 65536 / player_record_size;
constexpr int real6_bias = 129;
constexpr int fraction_bits = 39;
constexpr std::uint64_t fraction_limit = std::uint64_t{1} << fraction_bits;
constexpr std::size_t name_capacity = PlayerName::capacity;
// The brown line under the title and under the figures.
const std::string divider(35, '\xC4');

// ---------------------------------------------------------------------------
// Bytes of a record

void put_u16(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t get_u16(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}

std::uint32_t get_u32(const std::uint8_t* in) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

// The largest 6-byte real: exponent 255, every fraction bit set.
void put_largest_real6(bool negative, std::uint8_t out[6]) {
    out[0] = 255;
    for (int i = 1; i < 6; ++i) out[i] = 0xFF;
    if (!negative) out[5] = 0x7F;
}

// The 52-bit fraction of a double rounded to 39 bits, ties to even as the
// FPU rounds. A carry out of the fraction bumps the exponent.
void round_fraction(double normal, std::uint64_t& fraction, int& exponent) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &normal, sizeof bits);
    std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
    constexpr int dropped = 52 - fraction_bits;
    std::uint64_t kept = mantissa >> dropped;
    std::uint64_t rest = mantissa & ((std::uint64_t{1} << dropped) - 1);
    std::uint64_t half = std::uint64_t{1} << (dropped - 1);
    if (rest > half || (rest == half && (kept & 1) != 0)) ++kept;
    if (kept == fraction_limit) {
        kept = 0;
        ++exponent;
    }
    fraction = kept;
}

// ---------------------------------------------------------------------------
// The file under its lock

PlayerRecord read_record(pc::RecordFile& file, long index) {
    std::uint8_t bytes[player_record_size];
    file.seek(index);
    file.read(bytes);
    return decode_player(bytes);
}

void write_record(pc::RecordFile& file, long index, const PlayerRecord& record) {
    std::uint8_t bytes[player_record_size];
    encode_player(record, bytes);
    file.seek(index);
    file.write(bytes);
}

bool same_player(const PlayerRecord& record, std::string_view name) {
    return common::proper_case_equals(record.name.view(), name);
}

// The first record of the name, with its position from 1.
struct Found {
    PlayerRecord record;
    std::int64_t number = 0;
};

// Hands the bytes of each record of the open file to visit with its number
// from 1, reading about 64 KB at a time; stops when visit gives false.
template <typename Visit>
void scan_records(pc::RecordFile& file, Visit visit) {
    std::vector<std::uint8_t> block(static_cast<std::size_t>(block_records) * player_record_size);
    std::int64_t number = 0;
    file.seek(0);
    for (;;) {
        const long got = file.read_records(block.data(), block_records);
        for (long i = 0; i < got; ++i) {
            const std::uint8_t* bytes =
                block.data() + static_cast<std::size_t>(i) * player_record_size;
            if (!visit(bytes, ++number)) return;
        }
        if (got < block_records) return;
    }
}

// The name as a record holds it: its length byte, never more than the
// field's capacity.
std::string_view name_in(const std::uint8_t* bytes) {
    const std::size_t length = std::min<std::size_t>(bytes[0], name_capacity);
    return {reinterpret_cast<const char*>(bytes + 1), length};
}

// A quick first test of a record's name against the one looked for, made
// a word of the name's field at a time. Every record that
// proper_case_equals takes passes it: proper casing changes no bit of a
// byte but the one that tells a letter's case, so the two names are of one
// length and agree in every other bit.
class NameSieve {
  public:
    explicit NameSieve(std::string_view name) : length_(name.size()) {
        std::array<std::uint8_t, sizeof wanted_> wanted{};
        std::array<std::uint8_t, sizeof mask_> mask{};
        for (std::size_t i = 0; i < std::min(name.size(), wanted.size()); ++i) {
            wanted[i] = static_cast<std::uint8_t>(name[i] | case_bit);
            mask[i] = 0xFF;
        }
        std::memcpy(wanted_, wanted.data(), sizeof wanted_);
        std::memcpy(mask_, mask.data(), sizeof mask_);
    }

    bool may_match(const std::uint8_t* bytes) const {
        if (std::min<std::size_t>(bytes[0], name_capacity) != length_) return false;
        std::uint64_t differ = 0;
        for (std::size_t k = 0; k < words; ++k) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes + 1 + k * sizeof word, sizeof word);
            differ |= ((word | case_bits) & mask_[k]) ^ wanted_[k];
        }
        return differ == 0;
    }

  private:
    static constexpr std::uint8_t case_bit = 0x20;
    static constexpr std::uint64_t case_bits = 0x2020202020202020u;
    static constexpr std::size_t words = (name_capacity + 7) / 8;
    static_assert(1 + words * 8 <= player_record_size, "the words lie inside the record");

    std::size_t length_;
    std::uint64_t wanted_[words];
    std::uint64_t mask_[words];
};

// Only the record found is decoded: the names are compared where they lie
// in the block.
std::optional<Found> find_in(pc::RecordFile& file, std::string_view name) {
    const NameSieve sieve(name);
    std::optional<Found> found;
    scan_records(file, [&](const std::uint8_t* bytes, std::int64_t number) {
        if (sieve.may_match(bytes) && common::proper_case_equals(name_in(bytes), name))
            found = Found{decode_player(bytes), number};
        return !found;
    });
    return found;
}

// Without a player file the caller is the first player, and the file is
// made with the record. One that is there but may not be opened for
// writing (read-only, another user's) is an error of that file now, before
// the caller is shown anything of the login, instead of at the first write
// after the new player's question.
std::optional<Found> find_player(std::string_view name) {
    constexpr int file_not_found = 2;
    pc::RecordFile file;
    const int error = file.open(player_file_name, player_record_size);
    if (error == file_not_found) return std::nullopt;
    if (error != 0) pc::run_error(error, player_file_name);
    file.lock();
    return find_in(file, name);
}

// The record goes at the end of the file as it stands under the lock, not
// at a count taken before the caller answered the instructions question.
// A missing file is made here; one that another node made meanwhile is
// kept as it is. When another node stored the same name meanwhile (one
// caller new on two lines at once), that record is this player's too, so
// that the name is never in the file twice.
std::int64_t append_player(const PlayerRecord& record) {
    pc::RecordFile file;
    int error = file.open_or_create(player_file_name, player_record_size);
    if (error != 0) pc::run_error(error, player_file_name);
    file.lock();
    if (std::optional<Found> found = find_in(file, record.name.view())) return found->number;
    long count = file.record_count();
    write_record(file, count, record);
    return count + 1;
}

// ---------------------------------------------------------------------------
// Login

// The plays of a day: MAXPLAYS, none when it is 0, negative or not a
// number, so that plays left never go below 0.
std::int16_t plays_per_day() {
    return std::max<std::int16_t>(text_to_int(door::state.max_plays_text.view()), 0);
}

double start_cash() {
    return static_cast<double>(text_to_long(door::state.start_cash_text.view()));
}

common::Text full_name() {
    common::Text name(door::state.user_first.view());
    name += " ";
    name += door::state.user_last.view();
    return common::proper_case(name.view());
}

[[noreturn]] void refuse_no_plays() {
    door::clear_screen();
    blank_line();
    door::set_foreground(12);
    door::write_line("Sorry, you have used all of your plays today.");
    door::write_line("Please try again tommorow and you will have another");
    door::write_line("chance to play Flipstakes!");
    blank_line();
    press_any_key();
    pc::halt(0);
}

// The play is taken in memory only; end_game writes it.
void returning_player(const Found& found) {
    PlayerRecord& player = game.current_player;
    player = found.record;
    game.record_number = found.number;
    if (player.last_time_in != today()) player.plays_left = plays_per_day();
    // A record may hold fewer than none, written by an earlier version.
    if (player.plays_left <= 0) refuse_no_plays();
    --player.plays_left;
    player.last_time_in = today();
}

void offer_instructions() {
    door::clear_screen();
    door::set_foreground(10);
    door::write_line("Flipstakes v3.00 (Beta 02/01/91) - Welcome New Player!");
    blank_line();
    door::set_foreground(12);
    door::write_text("Would you like instructions (");
    door::set_foreground(15);
    door::write_text("Y");
    door::set_foreground(12);
    door::write_text("/");
    door::set_foreground(15);
    door::write_text("N");
    door::set_foreground(12);
    door::write_text("): ");
    std::uint8_t key = 0;
    while (key != 'Y' && key != 'N') {
        key = door::read_key();
        if (key >= 'a' && key <= 'z') key = static_cast<std::uint8_t>(key - 'a' + 'A');
    }
    door::set_foreground(15);
    if (key == 'Y') {
        door::write_line("Yes!");
        door::clear_screen();
        door::show_file("FLIPSTK.DOC");
        press_any_key();
    } else {
        door::write_line("No!");
    }
    blank_line();
}

// This call is the new player's first play of the day: it is played even
// when the day has no plays, and leaves none.
void new_player(const PlayerName& name) {
    offer_instructions();
    PlayerRecord& player = game.current_player;
    player = PlayerRecord{};
    player.name = name;
    player.money = start_cash();
    player.plays_left = std::max<std::int16_t>(static_cast<std::int16_t>(plays_per_day() - 1), 0);
    player.last_time_in = today();
    game.record_number = append_player(player);
}

// 1 January 1600 as a count of the PC's calendar.
constexpr std::int64_t day_zero = pc::days_from_civil(1600, 1, 1);

}  // namespace

// ---------------------------------------------------------------------------
// The 6-byte real

void real6_encode(double value, std::uint8_t out[6]) {
    std::memset(out, 0, 6);
    if (value == 0 || std::isnan(value)) return;
    bool negative = std::signbit(value);
    double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) return put_largest_real6(negative, out);
    int binary_exponent = 0;
    double normal = std::frexp(magnitude, &binary_exponent);  // [0.5, 1)
    normal *= 2;                                              // [1, 2)
    int exponent = binary_exponent - 1 + real6_bias;
    std::uint64_t fraction = 0;
    round_fraction(normal, fraction, exponent);
    if (exponent < 1) return;  // too small: zero
    if (exponent > 255) return put_largest_real6(negative, out);
    out[0] = static_cast<std::uint8_t>(exponent);
    for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
    if (negative) out[5] |= 0x80;
}

double real6_decode(const std::uint8_t in[6]) {
    if (in[0] == 0) return 0;
    std::uint64_t fraction = 0;
    for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | in[1 + i];
    fraction &= fraction_limit - 1;
    double mantissa = 1 + static_cast<double>(fraction) / static_cast<double>(fraction_limit);
    double value = std::ldexp(mantissa, in[0] - real6_bias);
    return (in[5] & 0x80) != 0 ? -value : value;
}

// ---------------------------------------------------------------------------
// Records

// The bytes after the name's used length are zero.
void encode_player(const PlayerRecord& record, std::uint8_t out[player_record_size]) {
    std::memset(out, 0, player_record_size);
    out[0] = static_cast<std::uint8_t>(record.name.size());
    std::memcpy(out + 1, record.name.data(), record.name.size());
    put_u16(out + 33, static_cast<std::uint16_t>(record.plays_left));
    real6_encode(record.money, out + 35);
    put_u32(out + 41, static_cast<std::uint32_t>(record.last_time_in));
}

// A length byte above 32 is read as 32: the name never reaches past its
// field.
PlayerRecord decode_player(const std::uint8_t in[player_record_size]) {
    PlayerRecord record;
    record.name.assign(name_in(in));
    record.plays_left = static_cast<std::int16_t>(get_u16(in + 33));
    record.money = real6_decode(in + 35);
    record.last_time_in = static_cast<std::int32_t>(get_u32(in + 41));
    return record;
}

// ---------------------------------------------------------------------------
// Days

std::int32_t day_number(int year, int month, int day) {
    return static_cast<std::int32_t>(pc::days_from_civil(year, month, day) - day_zero);
}

std::int32_t today() {
    pc::Date date = pc::clock().date();
    return day_number(date.year, date.month, date.day);
}

common::Text date_of_day_number(std::int32_t day) {
    const pc::Date date = pc::civil_from_days(day + day_zero);
    common::Text text(common::two_digits(date.month));
    text += "/";
    text += common::two_digits(date.day);
    text += "/";
    text += common::two_digits(date.year);
    return text;
}

// ---------------------------------------------------------------------------
// The player file

bool open_player_file(pc::RecordFile& file) {
    if (file.open(player_file_name, player_record_size) != 0) return false;
    file.lock();
    return true;
}

void read_players(pc::RecordFile& file, const PlayerVisit& visit) {
    scan_records(file, [&](const std::uint8_t* bytes, std::int64_t number) {
        return visit(decode_player(bytes), number);
    });
}

// ---------------------------------------------------------------------------
// The phases

void check_ansi() {
    door::clear_screen();
    if (!door::state.caller_ansi) {
        blank_line();
        door::set_foreground(12);
        door::write_line("Sorry, Flipstakes requires Ansi Graphics to play!");
        blank_line();
        door::set_foreground(15);
        door::write_line("Returning To BBS!");
        pc::halt(0);
    }
    door::set_foreground(15);
    door::write_line("Logging in Ansi User....");
    blank_line();
    door::set_foreground(12);
    door::write_line("Flipstakes v3.00 - the higher or lower card game");
    pause(2000);
}

void show_welcome() {
    door::clear_screen();
    door::show_file("WELCOME.ANS");
    press_any_key();
}

void login_player() {
    PlayerName name(full_name().view());
    std::optional<Found> found = find_player(name.view());
    if (found) return returning_player(*found);
    new_player(name);
}

void show_stats() {
    PlayerRecord& player = game.current_player;
    if (player.money <= 0) player.money = start_cash();
    door::clear_screen();
    door::write_text("\x1b[0;37;40m\x1b[1;33m\x1b[1;1HPlayers Current Stats\x1b[0;33;40m");
    door::write_text(common::Text("\x1b[2;1H") + divider + "\x1b[1;36m");
    door::write_text("\x1b[3;1HName         : " + full_name());
    door::write_text("\x1b[4;1HMoney       $: " + money_text(player.money));
    door::write_text("\x1b[5;1HLast Time In : " + date_of_day_number(player.last_time_in));
    door::write_text("\x1b[6;1HPlays Left   : " + int_to_text(player.plays_left));
    door::write_text(common::Text("\x1b[0;33;40m\x1b[7;1H") + divider + "\x1b[1;37m");
    door::write_text(
        "\x1b[8;1HFlipstakes v3.00 Beta Release - a door game of higher or lower\x1b[0m");
    blank_line();
    blank_line();
    press_any_key();
}

// Writes only over this player's own record: after another node's monthly
// roll-over the file may be a new one, shorter or holding someone else at
// that position.
void save_player() {
    pc::RecordFile file;
    if (!open_player_file(file)) return;
    long index = game.record_number - 1;
    if (index < 0 || index >= file.record_count()) return;
    common::Text name = common::proper_case(game.current_player.name.view());
    if (!same_player(read_record(file, index), name.view())) return;
    write_record(file, index, game.current_player);
}

}  // namespace game
