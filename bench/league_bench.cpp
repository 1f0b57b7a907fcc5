// A hub's toss of a big league: 100 members' packets of 10,000 players
// each waiting in the inbound, taken whole (each signature checked, each
// line read, each member's richest kept, the table, its bulletin and the
// packets back to every member written), against reading those packet
// files once and doing nothing with them; the signatures' check alone
// (HMAC-SHA256 over every byte) is shown beside them. Both run in one scratch folder,
// on the same files, one after the other.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "league/league.h"
#include "league/packet.h"
#include "pc/files.h"

namespace {

namespace fs = std::filesystem;

constexpr int members = 100;
constexpr int players = 10000;
constexpr int repetitions = 5;
// The toss is held against the plain read of its files.
constexpr double target_ratio = 3.0;

league::Address member_address(int i) {
    return {2, 5020, i, 0};
}

std::string key_of(int i) {
    return "key-of-member-" + std::to_string(i);
}

void write_config() {
    std::string cfg =
        "LEAGUE Bench League\nADDRESS 2:5020/1\nBBSNAME Board 1\nINBOUND in\n"
        "OUTBOUND out\n";
    for (int i = 1; i <= members; ++i) {
        cfg += "MEMBER " + league::address_text(member_address(i)) + " " + key_of(i) + " Board " +
               std::to_string(i) + "\n";
    }
    std::ofstream("LEAGUE.CFG") << cfg;
}

// Each member's packet, kept aside to be put in the inbound before each
// toss.
std::vector<std::pair<std::string, std::string>> make_packets() {
    std::vector<std::pair<std::string, std::string>> packets;
    for (int i = 1; i <= members; ++i) {
        league::Packet p;
        p.league = "Bench League";
        p.from = member_address(i);
        p.to = member_address(1);
        p.month = 202612;
        p.sequence = 1000 + static_cast<std::uint64_t>(i);
        p.boards.push_back({p.from, 202612, 155952, "Board " + std::to_string(i)});
        for (int n = 1; n <= players; ++n) {
            p.players.push_back({0, static_cast<double>((n * 7919 + i * 104729) % 1000003),
                                 "Player " + std::to_string(i) + "-" + std::to_string(n)});
        }
        packets.emplace_back("member" + std::to_string(i) + ".fsl",
                             league::write_packet(p, key_of(i)));
    }
    return packets;
}

void put_packets(const std::vector<std::pair<std::string, std::string>>& packets) {
    fs::remove_all("out");
    fs::remove("LEAGUE.DAT");
    for (const auto& [name, bytes] : packets)
        std::ofstream("in/" + name, std::ios::binary) << bytes;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main() {
    char folder[] = "/tmp/flipstk-league-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 2;
    const fs::path old_folder = fs::current_path();
    fs::current_path(folder);
    fs::create_directories("in");
    write_config();
    const auto packets = make_packets();

    std::vector<double> tosses, reads, signatures;
    bool all_taken = true;
    std::size_t bytes = 0;
    for (int r = 0; r < repetitions; ++r) {
        put_packets(packets);
        auto start = std::chrono::steady_clock::now();
        bytes = 0;
        for (const auto& packet : packets) {
            std::string read;
            pc::read_whole_file("in/" + packet.first, league::most_packet_bytes, read);
            bytes += read.size();
        }
        reads.push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        for (const auto& packet : packets) (void)league::hmac_hex(key_of(1), packet.second);
        signatures.push_back(ms_since(start));
        start = std::chrono::steady_clock::now();
        const int code = league::toss_packets();
        tosses.push_back(ms_since(start));
        all_taken = all_taken && code == 0 && fs::is_empty("in") && fs::file_size("LEAGUE.ANS") > 0;
    }

    fs::current_path(old_folder);
    fs::remove_all(folder);

    const double toss = median(tosses), read = median(reads);
    const double ratio = read > 0 ? toss / read : 0;
    const bool pass = all_taken && ratio <= target_ratio;
    std::printf("league toss of %d members x %d players (%.1f MB): toss %8.2f ms, read %8.2f ms\n",
                members, players, bytes / 1e6, toss, read);
    std::printf(
        "of which no toss can do without: the signatures alone %8.2f ms (%.1f times the read)\n",
        median(signatures), read > 0 ? median(signatures) / read : 0);
    std::printf("league toss %.1f times the read (target: at most %.0f times)  %s\n", ratio,
                target_ratio, pass ? "PASS" : "FAIL");
    if (!all_taken) std::printf("not every packet was taken\n");
    return pass ? 0 : 1;
}
