// The player file fed any bytes: the login's search over its records, the
// new player appended to it and the save at the end of a game. The first
// input byte chooses the caller; the rest is FLIPSTK.DAT, whole records
// and maybe a short one at its end.
//
// The first byte: bits 0 to 5 pick the caller among the records' names
// (one past the last is a name no record has), bit 6 gives the caller
// ANSI, bit 7 sets MAXPLAYS to 0.
//
// What must hold: the caller is the first record of the name, or a new
// record after the whole records; a caller without plays is turned away
// and the file kept; the save writes the caller's record and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.h"
#include "door/state.h"
#include "fuzz/file_input.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"

namespace {

constexpr std::size_t record_size = game::player_record_size;
constexpr std::int32_t feb_1_1991 = 142841;  // the fixed clock's day

game::PlayerRecord record_in(const std::string& file, std::size_t index) {
    return game::decode_player(reinterpret_cast<const std::uint8_t*>(file.data()) +
                               index * record_size);
}

// The caller's names: a record's name split at its first blank, as a BBS
// would hand it over, or one that is in no record.
void choose_caller(const std::string& file, std::size_t pick) {
    const std::size_t records = file.size() / record_size;
    door::state.user_first = "Nobody";
    door::state.user_last = "Atall Xq";
    if (pick >= records) return;
    const game::PlayerName name = record_in(file, pick).name;
    const std::string_view text = name.view();
    const std::size_t blank = text.find(' ');
    door::state.user_first = text.substr(0, blank);
    door::state.user_last = blank == text.npos ? std::string_view{} : text.substr(blank + 1);
}

// The caller's name as the login makes it, and the first record that has
// it (its index, or the count of whole records when none has).
std::size_t first_record_of(const std::string& file, std::string_view name) {
    const std::size_t records = file.size() / record_size;
    for (std::size_t i = 0; i < records; ++i) {
        if (common::proper_case_equals(record_in(file, i).name.view(), name)) return i;
    }
    return records;
}

std::string encoded(const game::PlayerRecord& record) {
    std::uint8_t bytes[record_size];
    game::encode_player(record, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), record_size);
}

// A new player's record after the whole records: a short record at the
// end is written over, every whole one stays.
void check_new_player(const std::string& before, std::size_t records) {
    const std::string after = fuzzing::file_bytes(game::player_file_name);
    const std::size_t kept = records * record_size;
    if (game::game.record_number != static_cast<std::int64_t>(records) + 1)
        fuzzing::fail("a new player is not after the last whole record");
    if (after.size() != kept + record_size || after.compare(0, kept, before, 0, kept) != 0)
        fuzzing::fail("a new player changed the other records");
    if (after.compare(kept, record_size, encoded(game::game.current_player)) != 0)
        fuzzing::fail("a new player's record is not the caller");
}

void check_returning_player(const std::string& before, std::size_t found) {
    const game::PlayerRecord& player = game::game.current_player;
    if (game::game.record_number != static_cast<std::int64_t>(found) + 1)
        fuzzing::fail("the caller is not the first record of the name");
    if (player.plays_left < 0 || player.last_time_in != feb_1_1991)
        fuzzing::fail("a returning caller's play is not taken today");
    if (fuzzing::file_bytes(game::player_file_name) != before)
        fuzzing::fail("a returning caller's login changed the file");
}

// The save writes the caller's record over its own place only.
void check_save() {
    std::string expected = fuzzing::file_bytes(game::player_file_name);
    game::game.current_player.money += 1.5;
    const std::size_t at = static_cast<std::size_t>(game::game.record_number - 1) * record_size;
    expected.replace(at, record_size, encoded(game::game.current_player));
    game::save_player();
    if (fuzzing::file_bytes(game::player_file_name) != expected)
        fuzzing::fail("the save did not write the caller's record alone");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzzing::use_fixed_clock();
    pc::screen.reset();
    serial::reset_ansi();
    game::reset_game();
    door::reset_state();
    // Every question is answered: "N" to the instructions, any key after.
    fuzzing::answer_every_key_with('N');

    const std::uint8_t control = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzzing::put_file(game::player_file_name, data + 1, size - 1);
    door::state.local_mode = true;
    door::state.caller_ansi = (control & 0x40) != 0;
    door::state.colour_codes = door::state.caller_ansi;
    door::state.max_plays_text = (control & 0x80) != 0 ? "0" : "3";
    choose_caller(file, control & 0x3F);

    const std::size_t records = file.size() / record_size;
    common::Text name(door::state.user_first.view());
    name += " ";
    name += door::state.user_last.view();
    name = common::proper_case(name.view());
    const std::size_t found = first_record_of(file, game::PlayerName(name.view()).view());
    if (fuzzing::ends_program(game::login_player)) {
        // Only a returning caller without plays is turned away.
        if (found == records || pc::exit_code() != 0)
            fuzzing::fail("a login ended other than by turning a caller away");
        const game::PlayerRecord player = record_in(file, found);
        const std::int16_t plays =
            player.last_time_in == feb_1_1991 ? player.plays_left : ((control & 0x80) ? 0 : 3);
        if (plays > 0) fuzzing::fail("a caller with plays was turned away");
        if (fuzzing::file_bytes(game::player_file_name) != file)
            fuzzing::fail("turning a caller away changed the file");
        return 0;
    }
    if (found == records)
        check_new_player(file, records);
    else
        check_returning_player(file, found);
    check_save();
    return 0;
}
