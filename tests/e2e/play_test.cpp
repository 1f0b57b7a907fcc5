// A local game of the real FLIPSTK, as `make play` starts it: the shipped
// files in a folder, "flipstk /L" under a pty that libvterm renders, the
// keys typed as a sysop types them, played to the end of the game; then the
// ranking list has been shown, the files are written and the terminal is
// exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";

// A folder with the shipped files, as `make play` makes it.
class PlayFolder : public testpc::Folder {
  public:
    PlayFolder() : Folder("flipstk-play") {
        for (const char* name : {"WELCOME.ANS", "FLIPSTK.DOC", "STAKZ1.CFG"})
            fs::copy_file(fs::path(FLIPSTK_SOURCE_DIR) / "data" / name, fs::path(path()) / name);
    }
};

// Waits for the text on the terminal, then types the keys.
void on(testpc::PtyRun& run, const std::string& text, const std::string& keys) {
    ASSERT_TRUE(run.pump_until([&] { return run.shows(text); }, 15000))
        << "waiting for: " << text << "\n"
        << run.output();
    run.send(keys);
}

TEST(Play, ALocalGameIsPlayedToItsEndAndTheTerminalIsRestored) {
    PlayFolder folder;
    testpc::RunOptions options;
    options.folder = folder.path();
    testpc::PtyRun run(flipstk, {"/L"}, options);

    on(run, "Please enter your first name:", "Mary\r");
    on(run, "Please enter your last name:", "Jones\r");
    // The welcome art (its frame's corner, as the terminal shows CP437).
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Press [Any Key] To Continue:"); }, 15000));
    EXPECT_EQ(run.row(1).substr(0, 3), "\u2554");
    run.send("x");
    on(run, "Would you like instructions (Y/N):", "N");
    on(run, "Players Current Stats", "");
    EXPECT_TRUE(run.shows("Name         : Mary Jones"));
    EXPECT_TRUE(run.shows("Money       $: 100"));
    run.send("x");
    on(run, "or enter your bet:", "Q\r");
    EXPECT_TRUE(run.shows("Flipstakes v3.00 (Beta)"));

    ASSERT_TRUE(run.pump_until([&] { return run.shows("Total Winnings"); }, 15000)) << run.output();
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Press [Any Key] To Continue:"); }));
    EXPECT_NE(run.row(7).find("Mary Jones"), std::string::npos) << run.row(7);
    EXPECT_NE(run.row(7).find("$100"), std::string::npos) << run.row(7);
    run.send("x");

    ASSERT_TRUE(run.pump_until([&] { return run.shows("Returning To BBS;  Please Wait!"); }));
    testpc::expect_clean_end(run);

    EXPECT_EQ(folder.read("FLIPSTK.DAT").size(), 45u);
    EXPECT_NE(folder.read("SCORES.ANS").find("Mary Jones"), std::string::npos);
}

}  // namespace
