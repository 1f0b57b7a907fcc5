// The month check fed any MONTH.DAT. A first item that is not a number is
// a run-time error (106) that leaves the competition's files as they
// were; any other file either names this month and stays as it is, or
// starts a new month: MONTH.DAT then names this one, the player file is
// gone and the bulletin moved to last month's.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/file_input.h"
#include "game/rankings.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"

namespace {

constexpr const char* month_file = "MONTH.DAT";
const std::string players = "a player file";
const std::string scores = "this month's bulletin";
const std::string last_scores = "last month's bulletin";

// The month of the fixed clock.
constexpr const char* this_month = "2\r\n";

void put(const char* name, const std::string& bytes) {
    fuzzing::put_file(name, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

bool unchanged(const char* name, const std::string& bytes) {
    return pc::is_file(name) && fuzzing::file_bytes(name) == bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::start(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::use_fixed_clock();
    pc::screen.reset();
    const std::string month(reinterpret_cast<const char*>(data), size);
    put(month_file, month);
    put("FLIPSTK.DAT", players);
    put("SCORES.ANS", scores);
    put("LMONTH.ANS", last_scores);

    if (fuzzing::ends_program(game::check_month)) {
        if (pc::exit_code() != 106) fuzzing::fail("MONTH.DAT ended without error 106");
        if (!unchanged(month_file, month) || !unchanged("FLIPSTK.DAT", players) ||
            !unchanged("SCORES.ANS", scores) || !unchanged("LMONTH.ANS", last_scores))
            fuzzing::fail("an unreadable MONTH.DAT changed the files");
        return 0;
    }
    const bool same_month = unchanged(month_file, month);
    if (same_month) {
        if (!unchanged("FLIPSTK.DAT", players) || !unchanged("SCORES.ANS", scores) ||
            !unchanged("LMONTH.ANS", last_scores))
            fuzzing::fail("the same month changed the files");
        // Read again, the kept file gives the same month and no new one.
        game::check_month();
        if (!unchanged(month_file, month)) fuzzing::fail("a second check changed MONTH.DAT");
        return 0;
    }
    if (!unchanged(month_file, this_month)) fuzzing::fail("MONTH.DAT does not name this month");
    if (pc::is_file("FLIPSTK.DAT") || pc::is_file("SCORES.ANS") || !unchanged("LMONTH.ANS", scores))
        fuzzing::fail("a new month kept last month's files");
    return 0;
}
