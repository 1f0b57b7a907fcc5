// Draws the game's board as the sysop's screen shows it and writes it as a
// PNG: FLIPSTK plays a local call in a scratch folder holding the shipped
// files, on a clock of its own that stands still but for the game's own
// pauses (the same date, time and so the same cards every run), with the
// keys of a short script typed each when the game waits for one. At the
// first wait after the script the screen's cells are taken and drawn with
// the console font given.
//
//   board_picture DATA_FOLDER FONT OUT.png
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "game/flow.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/keyboard.h"
#include "pc/screen.h"
#include "tools/picture/bitmap_font.h"
#include "tools/picture/png.h"
#include "tools/picture/screen_picture.h"

namespace {

namespace fs = std::filesystem;

// The call: the names at the local logon, no instructions, then a round
// with a few bets and a changed card, ending with a bet made and the
// game asking higher or lower.
constexpr std::string_view script =
    "Sam\rRiver\r"  // first and last name
    "x"             // the welcome screen's key
    "N"             // no instructions
    "x"             // the statistics' key
    "10\rH"         // the bets, each with its guess
    "20\rL"
    "C\r"  // row 1's spare for the face-up card
    "15\rH"
    "25\rL"
    "30\r";

struct BoardShown {};

// The clock of the call: a test clock for the time, and at every pass of a
// key loop that finds no key, the next key of the script.
class ScriptedCall : public pc::Clock {
  public:
    pc::TimeOfDay time_of_day() override { return clock_.time_of_day(); }
    pc::Date date() override { return clock_.date(); }
    std::int64_t milliseconds() override { return clock_.milliseconds(); }
    void wait(int ms) override {
        if (ms < 0) return time_slice();
        clock_.wait(ms);
    }
    void time_slice() override {
        if (pc::keyboard.waiting() == 0) {
            if (next_ == script.size()) throw BoardShown{};
            const char key = script[next_++];
            pc::keyboard.type({static_cast<std::uint8_t>(key), pc::scan::of_letter(key)});
        }
        clock_.time_slice();
    }

    pc::TestClock clock_;
    std::size_t next_ = 0;
};

bool copy_shipped_files(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    for (const char* name : {"STAKZ1.CFG", "WELCOME.ANS", "FLIPSTK.DOC"}) {
        fs::copy_file(from / name, to / name, ec);
        if (ec) {
            std::fprintf(stderr, "board_picture: %s: %s\n", (from / name).c_str(),
                         ec.message().c_str());
            return false;
        }
    }
    return true;
}

// Plays the call in the current folder; true with the screen as it stood
// at the wait after the script.
bool play_to_the_board() {
    ScriptedCall call;
    call.clock_.set({2026, 12, 24, 4}, {21, 30, 0, 0});
    pc::use_clock(&call);
    pc::set_command_line({"/L"});
    // The keys come from the script, as a sysop's keyboard would give them.
    pc::keyboard.set_feeder([] {});
    try {
        game::run_game();
    } catch (const BoardShown&) {
        return true;
    } catch (const pc::ProgramEnd& end) {
        std::fprintf(stderr, "board_picture: the game ended (code %d) before the script did\n",
                     end.code);
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: board_picture DATA_FOLDER FONT OUT.png\n");
        return 2;
    }
    const fs::path data = fs::absolute(argv[1]);
    const fs::path out = fs::absolute(argv[3]);
    std::string error;
    const auto font_bytes = picture::read_maybe_gzipped(argv[2], error);
    const auto font = font_bytes ? picture::BitmapFont::parse(*font_bytes, error) : std::nullopt;
    if (!font) {
        std::fprintf(stderr, "board_picture: %s: %s\n", argv[2], error.c_str());
        return 1;
    }

    std::string folder = (fs::temp_directory_path() / "board-picture-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("board_picture: mkdtemp");
        return 1;
    }
    const fs::path home = fs::current_path();
    bool shown = copy_shipped_files(data, folder);
    if (shown) {
        fs::current_path(folder);
        shown = play_to_the_board();
        fs::current_path(home);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    if (!shown) return 1;

    const picture::Image image =
        picture::render_cells(picture::screen_cells(pc::screen), pc::screen.rows(),
                              pc::screen.columns(), *font, pc::screen.blink());
    std::ofstream file(out, std::ios::binary);
    const std::string png = picture::encode_png(image);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "board_picture: %s: cannot write\n", out.c_str());
        return 1;
    }
    return 0;
}
