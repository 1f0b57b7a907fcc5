// How long a login holds the player file's lock with 100,000 players: the
// login of the player in the last record, whose search reads the whole file
// in blocks, against the same search (the same comparison of names) reading
// one record per system call. Both run in one scratch folder on the same
// file, one after the other.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/text.h"
#include "door/state.h"
#include "game/player.h"
#include "game/state.h"
#include "pc/files.h"

namespace {

constexpr int players = 100000;
constexpr int repetitions = 21;
// The block scan is held against the record-by-record one.
constexpr double target_ratio = 10.0;

// Names of one length, "Player 000001" to "Player 100000", so that every
// record is compared byte by byte and none is passed over by its length.
std::string player_name(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "Player %06d", i);
    return name;
}

void write_player_file() {
    std::ofstream out(game::player_file_name, std::ios::binary);
    std::uint8_t bytes[game::player_record_size];
    for (int i = 1; i <= players; ++i) {
        game::PlayerRecord record;
        record.name = player_name(i);
        record.plays_left = 2;
        record.money = 100 + i;
        record.last_time_in = 1;
        game::encode_player(record, bytes);
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
}

// The search as it was made before blocks: one read per record, under the
// same lock, with the same comparison.
std::int64_t search_record_by_record(std::string_view name) {
    pc::RecordFile file;
    if (!game::open_player_file(file)) return 0;
    long count = file.record_count();
    std::uint8_t bytes[game::player_record_size];
    for (long i = 0; i < count; ++i) {
        file.seek(i);
        file.read(bytes);
        game::PlayerRecord record = game::decode_player(bytes);
        if (common::proper_case_equals(record.name.view(), name)) return i + 1;
    }
    return 0;
}

// Median milliseconds of the repetitions of a search; `found` must come
// out as the last record each time.
template <typename Search>
double median_ms(Search search, bool& found) {
    std::vector<double> times;
    found = true;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const std::int64_t number = search();
        const auto stop = std::chrono::steady_clock::now();
        found = found && number == players;
        times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    char folder[] = "/tmp/flipstk-scan-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const std::filesystem::path old_folder = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    write_player_file();

    door::reset_state();
    door::state.user_first = "Player";
    door::state.user_last = std::to_string(players);
    door::state.max_plays_text = "3";

    bool blocks_found = false;
    const double blocks = median_ms(
        [] {
            game::reset_game();
            game::login_player();
            return game::game.record_number;
        },
        blocks_found);
    bool records_found = false;
    const double records =
        median_ms([] { return search_record_by_record(player_name(players)); }, records_found);

    std::filesystem::current_path(old_folder);
    std::filesystem::remove_all(folder);

    const double ratio = blocks > 0 ? records / blocks : 0;
    const bool pass = blocks_found && records_found && ratio >= target_ratio;
    std::printf("login scan of %d players: blocks %7.2f ms, record by record %7.2f ms\n", players,
                blocks, records);
    std::printf("login scan blocks %.1f times faster (target: at least %.0f times)  %s\n", ratio,
                target_ratio, pass ? "PASS" : "FAIL");
    if (!blocks_found || !records_found) std::printf("the last player was not found\n");
    return pass ? 0 : 1;
}
