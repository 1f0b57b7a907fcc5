// The ranking at a game's end fed any player file: the table keeps the
// richest 100 in order of money, and SCORES.ANS lists every one of them
// with money, whole, richest first, each line in its columns.
#include "game/rankings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/state.h"
#include "fuzz/file_input.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "serial/ansi.h"

namespace {

constexpr std::size_t record_size = game::player_record_size;

void check_table(const std::uint8_t* data, std::size_t size) {
    const game::RankTable& table = game::game.rank_table;
    const std::size_t records = size / record_size;
    if (table.count != static_cast<std::int16_t>(std::min<std::size_t>(records, 100)))
        fuzzing::fail("the table does not hold as many players as it can");
    for (int i = 2; i <= table.count; ++i) {
        if (table.slots[i - 1].money > table.slots[i].money)
            fuzzing::fail("the table is not in order of money");
    }
    if (table.count == 0) return;
    // Nobody left out is richer than the poorest kept.
    const double lowest = table.slots[1].money;
    std::size_t richer_in_file = 0;
    for (std::size_t i = 0; i < records; ++i) {
        if (game::decode_player(data + i * record_size).money > lowest) ++richer_in_file;
    }
    std::size_t richer_kept = 0;
    for (int i = 1; i <= table.count; ++i) {
        if (table.slots[i].money > lowest) ++richer_kept;
    }
    if (richer_in_file != richer_kept) fuzzing::fail("a richer player was left out");
}

// After the header and its line end, one line per player with money, from
// the top of the table down: the place from column 3, the name from column
// 13, "$" in column 46, the money, CR LF. A name may hold any byte, so the
// lines are walked by the names' lengths rather than split at line ends.
void check_bulletin() {
    const std::string scores = fuzzing::file_bytes("SCORES.ANS");
    std::size_t at = scores.find("\r\n");
    if (at == scores.npos) fuzzing::fail("the bulletin has no header");
    at += 2;
    const game::RankTable& table = game::game.rank_table;
    int place = 0;
    for (int i = table.count; i >= 1; --i) {
        const game::RankEntry& entry = table.slots[i];
        if (entry.money == 0) continue;
        const std::string_view line = std::string_view(scores).substr(at);
        const std::string number = "  " + std::to_string(++place);
        if (!line.starts_with(number) || line.size() < 46 ||
            line.substr(12, entry.name.size()) != entry.name.view() || line[45] != '$')
            fuzzing::fail("a list line is not in its columns");
        const std::size_t end = line.find("\r\n", 46);
        if (end == line.npos) fuzzing::fail("a list line has no end");
        at += end + 2;
    }
    if (at != scores.size()) fuzzing::fail("the bulletin holds more than the list");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::use_fixed_clock();
    pc::screen.reset();
    serial::reset_ansi();
    game::reset_game();
    door::reset_state();
    // The page pauses and the last prompt are answered with a blank.
    fuzzing::answer_every_key_with(' ');
    door::state.local_mode = true;
    door::state.caller_ansi = true;
    door::state.colour_codes = true;
    fuzzing::put_file(game::player_file_name, data, size);
    if (fuzzing::ends_program(game::rank_players)) fuzzing::fail("the ranking ended the program");
    check_table(data, size);
    check_bulletin();
    return 0;
}
