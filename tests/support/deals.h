// The cards of a game played by a real door: the moment of the deal as the
// door's clock (universal time) reads it, the game's own deal at each DOS
// time around it, and the card a caller's screen shows in a slot of the
// board. The deal's seed is the time of day to the hundredth, so the
// deals a window of moments allows narrow to the one dealt as the cards
// are turned. Header-only, beside the other helpers of the whole calls.
#pragma once

#include <time.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "game/round.h"
#include "game/state.h"
#include "pc/clock.h"
#include "tests/support/player_file.h"
#include "tests/support/terminal.h"

namespace testpc {

struct Moment {
    std::time_t seconds = 0;
    long nanoseconds = 0;
    static Moment now() {
        timespec t{};
        clock_gettime(CLOCK_REALTIME, &t);
        return {t.tv_sec, t.tv_nsec};
    }
    std::tm utc() const {
        std::tm t{};
        gmtime_r(&seconds, &t);
        return t;
    }
    std::int32_t day() const {
        const std::tm t = utc();
        return testpc::day_number(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    }
    int month() const { return utc().tm_mon + 1; }
    // In hundredths of a second.
    std::int64_t hundredths() const { return seconds * 100LL + nanoseconds / 10'000'000; }
};

// The DOS time of day of a moment in hundredths (universal time).
inline pc::TimeOfDay time_of_day_at(std::int64_t hundredths) {
    const std::int64_t of_day = hundredths % (86400 * 100);
    return {static_cast<int>(of_day / 360000), static_cast<int>(of_day / 6000 % 60),
            static_cast<int>(of_day / 100 % 60), static_cast<int>(of_day % 100)};
}

// The top-left cell of each position's slot (1 to 9) and of each row's
// spare (1 to 3).
constexpr std::pair<int, int> position_slots[10] = {
    {0, 0}, {16, 17}, {16, 26}, {16, 35}, {16, 44}, {10, 17}, {10, 26}, {10, 35}, {4, 17}, {4, 26}};
constexpr std::pair<int, int> spare_slots[4] = {{0, 0}, {16, 3}, {10, 3}, {4, 3}};

// The value of the face shown in a slot (its label in the top-left
// corner); 0 for a face-down slot or anything else.
inline int card_at(const Terminal& t, std::pair<int, int> slot) {
    auto ch = [&](int c) {
        const std::uint32_t code = t.cell(slot.first, c).chars[0];
        return code < 0x80 ? static_cast<char>(code) : '?';
    };
    const std::string label{ch(slot.second), ch(slot.second + 1)};
    if (label == "10") return 10;
    if (label[1] != ' ') return 0;
    static const std::string labels = "23456789";
    if (const std::size_t at = labels.find(label[0]); at != std::string::npos)
        return static_cast<int>(at) + 2;
    static const std::string pictures = "JQKA";
    if (const std::size_t at = pictures.find(label[0]); at != std::string::npos)
        return static_cast<int>(at) + 11;
    return 0;
}

// A deal, and the moment (in hundredths) whose time of day dealt it.
struct Deal {
    int cards[10] = {};
    int spares[4] = {};
    std::int64_t hundredths = 0;
};

// The game's own deal at each DOS time between two moments.
inline std::vector<Deal> deals_between(const Moment& from, const Moment& to) {
    std::vector<Deal> deals;
    pc::TestClock clock;
    pc::use_clock(&clock);
    for (std::int64_t h = from.hundredths(); h <= to.hundredths(); ++h) {
        clock.set({2000, 1, 1, 6}, time_of_day_at(h));
        game::deal_cards();
        Deal deal;
        for (int i = 1; i <= 9; ++i) deal.cards[i] = game::game.round.cards[i];
        for (int row = 1; row <= 3; ++row) deal.spares[row] = game::game.round.spares[row];
        deal.hundredths = h;
        deals.push_back(deal);
    }
    pc::use_clock(nullptr);
    return deals;
}

}  // namespace testpc
