// What a login costs with many players: the game's own login of the player
// in the last record of a file of 100,000 and of 1,000,000 players, above
// the same login with a file of that one record, against a plain scan in C
// of the same files (64 KB reads, each record's name compared with memcmp),
// also above its one-record file. The two take turns on the same files in
// one scratch folder, so that both see the same load and the same page
// cache. Target: the login at most twice the plain scan.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "door/state.h"
#include "game/player.h"
#include "game/state.h"

namespace {

namespace fs = std::filesystem;

constexpr int repetitions = 21;
constexpr double target_ratio = 2.0;
constexpr int name_digits = 7;

// Names of one length, "Player 0000001" onwards, so that every record is
// compared byte by byte and none is passed over by its length.
std::string player_name(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "Player %0*d", name_digits, i);
    return name;
}

// A player file whose last record is the player who logs in.
void write_player_file(const std::string& path, int players, int last) {
    std::ofstream out(path, std::ios::binary);
    std::uint8_t bytes[game::player_record_size];
    for (int i = last - players + 1; i <= last; ++i) {
        game::PlayerRecord record;
        record.name = player_name(i);
        record.plays_left = 2;
        record.money = 100 + i;
        record.last_time_in = 1;
        game::encode_player(record, bytes);
        out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
    }
}

// The reference: the file read in 64 KB blocks of whole records, each
// name compared as it lies; the number of the record found, from 1.
std::int64_t plain_scan(const char* path, std::string_view name) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    constexpr std::size_t record = game::player_record_size;
    static unsigned char block[65536 / record * record];
    std::int64_t number = 0;
    ssize_t got = 0;
    while ((got = read(fd, block, sizeof block)) > 0) {
        for (std::size_t at = 0; at + record <= static_cast<std::size_t>(got); at += record) {
            ++number;
            if (block[at] == name.size() &&
                std::memcmp(block + at + 1, name.data(), name.size()) == 0) {
                close(fd);
                return number;
            }
        }
    }
    close(fd);
    return 0;
}

// The door's login of the player named in the door state, from the file
// FLIPSTK.DAT in the current folder; the record number it found.
std::int64_t door_login() {
    game::reset_game();
    game::login_player();
    return game::game.record_number;
}

double ms_of(std::int64_t (*search)(), std::int64_t expected, bool& found) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t number = search();
    const auto stop = std::chrono::steady_clock::now();
    found = found && number == expected;
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Milliseconds of the login and of the plain scan, each the median of the
// repetitions, the two taking turns.
struct Times {
    double login = 0;
    double plain = 0;
    bool found = true;
};

std::string wanted_name;

std::int64_t plain_scan_of_player_file() {
    return plain_scan(game::player_file_name, wanted_name);
}

Times measure(const std::string& file, int players) {
    fs::copy_file(file, game::player_file_name, fs::copy_options::overwrite_existing);
    Times times;
    std::vector<double> login;
    std::vector<double> plain;
    for (int i = 0; i < repetitions; ++i) {
        login.push_back(ms_of(door_login, players, times.found));
        plain.push_back(ms_of(plain_scan_of_player_file, players, times.found));
    }
    times.login = median(login);
    times.plain = median(plain);
    return times;
}

}  // namespace

int main() {
    char folder[] = "/tmp/flipstk-scan-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const fs::path old_folder = fs::current_path();
    fs::current_path(folder);

    bool pass = true;
    for (const int players : {100000, 1000000}) {
        write_player_file("ONE.DAT", 1, players);
        write_player_file("MANY.DAT", players, players);
        wanted_name = player_name(players);
        door::reset_state();
        door::state.user_first = "Player";
        door::state.user_last = wanted_name.substr(wanted_name.find(' ') + 1);
        door::state.max_plays_text = "3";

        const Times one = measure("ONE.DAT", 1);
        const Times many = measure("MANY.DAT", players);
        const double login = many.login - one.login;
        const double plain = many.plain - one.plain;
        const double ratio = plain > 0 ? login / plain : 0;
        const bool found = one.found && many.found;
        const bool ok = found && ratio > 0 && ratio <= target_ratio;
        std::printf(
            "login over %7d players, above one record: door %7.3f ms, plain 64 KB scan "
            "%7.3f ms: %.2f times (target: at most %.0f)  %s\n",
            players, login, plain, ratio, target_ratio, ok ? "PASS" : "FAIL");
        std::printf("    (one record: door %.3f ms, plain scan %.3f ms)\n", one.login, one.plain);
        if (!found) std::printf("    the last player was not found\n");
        pass = pass && ok;
    }

    fs::current_path(old_folder);
    fs::remove_all(folder);
    return pass ? 0 : 1;
}
