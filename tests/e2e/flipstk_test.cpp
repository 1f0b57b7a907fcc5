// The real FLIPSTK started in a folder as a sysop would start it, under a
// pty that libvterm renders: what the sysop's terminal shows, and that the
// terminal's modes are exactly as before once the door has ended.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/pty_run.h"

namespace {

namespace fs = std::filesystem;

const std::string flipstk = std::string(FLIPSTK_BINARY_DIR) + "/flipstk";

using testpc::Folder;

testpc::RunOptions in_folder(const Folder& folder) {
    testpc::RunOptions options;
    options.folder = folder.path();
    return options;
}

TEST(Flipstk, LocalLogonAsksForBothNamesAndEndsWithTheTerminalRestored) {
    Folder folder;
    folder.put("STAKZ1.CFG", "; node 1\r\nBBSTYPE RA\r\nMAXTIME 30\r\n");
    testpc::PtyRun run(flipstk, {"/L"}, in_folder(folder));

    ASSERT_TRUE(run.pump_until([&] { return run.shows("Please enter your first name:"); }));
    EXPECT_TRUE(run.shows("Local mode operation enabled."));
    run.send("mARY\r");
    ASSERT_TRUE(run.pump_until([&] { return run.shows("Please enter your last name:"); }));
    EXPECT_TRUE(run.shows(">mARY"));
    run.send("o'NEIL\r");

    // The game follows: no welcome file here, a new player, Q at the bet.
    for (const auto& [shown, keys] : {std::pair{"Press [Any Key] To Continue:", "x"},
                                      {"Would you like instructions", "N"},
                                      {"Players Current Stats", "x"},
                                      {"or enter your bet:", "Q\r"},
                                      {"Total Winnings", "x"}}) {
        ASSERT_TRUE(run.pump_until([&] { return run.shows(shown); })) << shown;
        run.send(keys);
    }
    EXPECT_TRUE(run.pump_until([&] { return run.shows("Returning To BBS;  Please Wait!"); }));

    testpc::expect_clean_end(run);
}

// A local logon with no terminal for the sysop (standard input or output
// elsewhere) would wait for names that cannot be typed: it stops at once,
// says why on standard error and ends with a code that is not 0.
TEST(Flipstk, ALocalLogonWithoutATerminalStopsWithAMessage) {
    struct Case {
        const char* option;
        bool stdin_is_pty;
        bool stdout_is_pty;
    } cases[] = {{"/L", false, true}, {"/L", true, false}, {"/S", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + (c.stdin_is_pty ? "" : " stdin") +
                     (c.stdout_is_pty ? "" : " stdout"));
        Folder folder;
        folder.put("STAKZ1.CFG", "BBSTYPE RA\r\n");
        testpc::RunOptions options = in_folder(folder);
        options.stdin_is_pty = c.stdin_is_pty;
        options.stdout_is_pty = c.stdout_is_pty;
        options.stderr_path = folder.path() + "/stderr";
        // /S names the configuration STAKZ/S.CFG; the switch is read only
        // once it exists.
        fs::create_directory(folder.path() + "/STAKZ");
        folder.put("STAKZ/S.CFG", "BBSTYPE RA\r\n");
        testpc::PtyRun run(flipstk, {c.option}, options);
        int status = run.wait_end(5000);
        ASSERT_NE(status, -1) << "the door did not end";
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(folder.read("stderr"),
                  "flipstk: a local logon needs a terminal on standard input and output\n");
        EXPECT_FALSE(fs::exists(folder.path() + "/FLIPSTK.DAT"));
    }
}

TEST(Flipstk, AMissingConfigurationIsNamedAndTheDoorEndsWithZero) {
    Folder folder;
    testpc::PtyRun run(flipstk, {"/L"}, in_folder(folder));
    int status = run.wait_end(15000);
    ASSERT_NE(status, -1) << "the door did not end";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(run.shows("Unable To Open STAKZ1.CFG!")) << run.output();
    EXPECT_EQ(testpc::stty_g(run.modes_now()), testpc::stty_g(run.modes_before()));
}

// A copy of the door checks itself: stripped, it starts (and stops at the
// missing configuration); with a byte changed, it warns. Both end with 0.
TEST(Flipstk, AStrippedCopyStartsAndAChangedCopyWarns) {
    auto flip_byte = [](const std::string& copy) { testpc::flip_byte(copy, 1000); };
    auto strip = [](const std::string& copy) {
        ASSERT_EQ(std::system(("strip " + copy).c_str()), 0);
    };
    struct Case {
        const char* what;
        std::function<void(const std::string&)> change;
        const char* shown;
        bool warns;
    } cases[] = {
        {"stripped", strip, "Unable To Open STAKZ1.CFG!", false},
        {"a byte changed", flip_byte, "*** WARNING *** Program's CRC is invalid!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        std::string copy = folder.path() + "/flipstk";
        fs::copy_file(flipstk, copy);
        c.change(copy);
        testpc::PtyRun run(copy, {"/L"}, in_folder(folder));
        testpc::expect_clean_end(run);
        EXPECT_TRUE(run.shows(c.shown)) << run.output();
        EXPECT_EQ(run.shows("This program may have been infected by a virus!"), c.warns);
    }
}

}  // namespace
