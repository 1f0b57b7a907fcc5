// The monthly competition: MONTH.DAT and the roll-over at a new month, the
// ranking of every player by money, the list on the screen and the bulletin
// SCORES.ANS.
//
// SCORES.ANS and MONTH.DAT are written whole under another name and then
// moved over the old file in one step, so that a BBS showing the bulletin
// never finds half of one.
#include "game/rankings.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "door/output.h"
#include "game/player.h"
#include "game/prompts.h"
#include "game/state.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/files.h"

namespace game {

namespace {

constexpr const char* month_file = "MONTH.DAT";
constexpr const char* scores_file = "SCORES.ANS";
constexpr const char* last_month_file = "LMONTH.ANS";
constexpr std::int16_t table_size = 100;
constexpr std::size_t title_width = 76;

// ---------------------------------------------------------------------------
// Files written in one step

// Each writer's copy has a name of its own, drawn at random, so that two
// nodes writing the same file at once never write into one another's copy;
// a copy that a node's crash left behind is removed by the next writer.
constexpr std::string_view temporary_pattern = "FS??????.TMP";

// A failure to write is a run-time error naming the file, as it would be
// on the file itself, and leaves no temporary file behind.
void write_whole_file(std::string_view name, std::string_view bytes) {
    pc::write_whole_file(name, temporary_pattern, bytes);
}

void write_month(int month) {
    write_whole_file(month_file, std::to_string(month) + "\r\n");
}

// The first item of MONTH.DAT as a whole number, read as a number is read
// from a text file: blanks and line ends before it are passed over, and it
// ends at a blank or at the end of its line. An item that is not a number,
// or a file without any item, stops the program.
int read_month(pc::TextReader& reader) {
    constexpr std::string_view blanks = " \t\r";
    while (!reader.eof()) {
        common::Text line = reader.read_line();
        std::string_view text = line.view();
        std::size_t start = text.find_first_not_of(blanks);
        if (start == text.npos) continue;
        text.remove_prefix(start);
        text = text.substr(0, text.find_first_of(blanks));
        common::NumberResult number = common::text_to_number(text);
        if (!number.ok()) pc::run_error(106, month_file);
        return number.value;
    }
    pc::run_error(106, month_file);
}

// The new month: last month's players go, and its final standing becomes
// last month's bulletin. A file that is missing or cannot be moved is
// passed over.
void roll_over(int month) {
    write_month(month);
    pc::delete_file(player_file_name);
    pc::delete_file(last_month_file);
    if (pc::is_file(scores_file)) pc::rename_file(scores_file, last_month_file);
}

// ---------------------------------------------------------------------------
// The bulletin's header

std::string repeated(std::size_t n, char c) {
    return std::string(n, c);
}

std::string title_text() {
    return " Flipstakes v3.00 - this month's standings in the card game Flipstakes";
}

std::vector<std::string> header_rows() {
    return bulletin_header(title_text(),
                           "Ranking   Player's Name                    Total Winnings"
                           "                  ");
}

}  // namespace

// Rows 1 to 5 in white on blue, then the cursor to row 6 in the default
// colours. Each row is one piece, short enough for one write on the screen.
std::vector<std::string> bulletin_header(std::string_view title, std::string_view columns) {
    std::string title_row(title.substr(0, title_width));
    title_row.resize(title_width, ' ');
    std::string columns_row(columns.substr(0, title_width - 1));
    columns_row.resize(title_width - 1, ' ');
    return {
        "\x1b[0;1;44m\xD5" + repeated(76, '\xCD') + "\xB8",
        "\x1b[2H\xB3" + title_row + "\xB3",
        "\x1b[3H\xB3" + repeated(64, ' ') + "\x1b[40m\x1b[s  \x1b[u\x1b[44m" + repeated(12, ' ') +
            "\xB3",
        "\x1b[4H\xB3 \x1b[33m" + columns_row + "\x1b[37m\xB3",
        "\x1b[5H\xD4" + repeated(76, '\xCD') + "\xBE",
        "\x1b[6H\x1b[0m",
    };
}

namespace {

// ---------------------------------------------------------------------------
// The table

void empty_rank_table() {
    for (RankEntry& slot : game.rank_table.slots) slot = RankEntry{};
    game.rank_table.count = 0;
}

// A player who may take a place in the table, with the record's number.
struct Candidate {
    RankEntry entry;
    std::int64_t number = 0;
};

// The order of the sorted table: by money, and of equal moneys the later
// record above the earlier.
bool ranks_below(const Candidate& a, const Candidate& b) {
    if (a.entry.money != b.entry.money) return a.entry.money < b.entry.money;
    return a.number < b.number;
}

// The table holds 100 players: with more in the file, those that the list
// would show first, the richest. They go into the slots in the order of
// the file, as every player does when all of them fit, for the sort.
void fill_rank_table(pc::RecordFile& file) {
    std::vector<Candidate> kept;  // a heap with the lowest ranked on top
    const auto above = [](const Candidate& a, const Candidate& b) { return ranks_below(b, a); };
    read_players(file, [&](const PlayerRecord& record, std::int64_t number) {
        Candidate candidate{{common::proper_case(record.name.view()), record.money}, number};
        if (kept.size() == static_cast<std::size_t>(table_size)) {
            if (ranks_below(candidate, kept.front())) return true;
            std::pop_heap(kept.begin(), kept.end(), above);
            kept.pop_back();
        }
        kept.push_back(candidate);
        std::push_heap(kept.begin(), kept.end(), above);
        return true;
    });
    std::sort(kept.begin(), kept.end(),
              [](const Candidate& a, const Candidate& b) { return a.number < b.number; });
    for (std::size_t i = 0; i < kept.size(); ++i) game.rank_table.slots[i + 1] = kept[i].entry;
    game.rank_table.count = static_cast<std::int16_t>(kept.size());
}

// Place from column 3, name from column 13, "$" in column 46.
common::Text list_line(int place, const RankEntry& entry) {
    common::Text number = int_to_text(place);
    common::Text line("  ");
    line += number;
    line += spaces(static_cast<std::uint8_t>(10 - number.size()));
    line += entry.name;
    line += spaces(static_cast<std::uint8_t>(33 - entry.name.size()));
    line += "$";
    line += money_text(entry.money);
    return line;
}

// Highest money first; players with no money at all take no place.
std::vector<common::Text> list_lines() {
    std::vector<common::Text> lines;
    int place = 0;
    for (int i = game.rank_table.count; i >= 1; --i) {
        const RankEntry& entry = game.rank_table.slots[i];
        if (entry.money != 0) lines.push_back(list_line(++place, entry));
    }
    return lines;
}

void write_scores_file(const std::vector<common::Text>& lines) {
    std::string bytes = "\x1b[40m\x1b[2J";
    for (const std::string& row : header_rows()) bytes += row;
    bytes += "\r\n";
    for (const common::Text& line : lines) {
        bytes += line.view();
        bytes += "\r\n";
    }
    write_whole_file(scores_file, bytes);
}

void show_list(const std::vector<common::Text>& lines) {
    door::clear_screen();
    door::write_text("\x1b[40m");
    for (const std::string& row : header_rows()) door::write_text(row);
    door::move_cursor(1, 7);
    for (const common::Text& line : lines) {
        door::set_foreground(15);
        door::write_line(line.view());
    }
}

}  // namespace

// MONTH.DAT is locked while it is read and while the roll-over it calls
// for is made, so that of several nodes starting at once in a new month
// one rolls over and the others then read the new month; a second
// roll-over would delete the bulletin the first had just kept as last
// month's, and the new month's players. A file replaced while a node
// waited for its lock is opened and locked again.
void check_month() {
    int month = pc::clock().date().month;
    pc::RecordFile lock;
    for (;;) {
        if (lock.open_read_only(month_file, 1) != 0) return write_month(month);
        lock.lock();
        if (lock.is_still_named()) break;
    }
    pc::TextReader reader;
    if (reader.open(month_file) != 0) return write_month(month);
    int last_month = read_month(reader);
    reader.close();
    if (last_month != month) roll_over(month);
}

// The player file stays locked from the reading until the bulletin is in
// place, so that bulletins from two nodes land in the order of their
// readings.
void rank_players() {
    door::clear_screen();
    save_player();
    empty_rank_table();
    blank_line();
    door::set_foreground(9);
    door::write_line("Ranking Players... Please Wait!");
    pause(500);
    pc::RecordFile file;
    if (!open_player_file(file)) return;
    fill_rank_table(file);
    sort_rank_table(game.rank_table.count);
    std::vector<common::Text> lines = list_lines();
    write_scores_file(lines);
    file.close();
    show_list(lines);
    blank_line();
    press_any_key();
    blank_line();
}

// Binary insertion sort by money, ascending. An entry goes after every
// entry of the same money already placed, so equal moneys keep the order
// in which they were read.
void sort_rank_table(std::int16_t count) {
    RankEntry* slots = game.rank_table.slots;
    int last = std::min<int>(count, table_size);
    for (int i = 2; i <= last; ++i) {
        RankEntry key = slots[i];
        int lo = 1;
        int hi = i - 1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (slots[mid].money <= key.money)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        for (int j = i; j > lo; --j) slots[j] = slots[j - 1];
        slots[lo] = key;
    }
}

}  // namespace game
