// The Debian package as make deb makes it from the build: its files are
// the install rules' files as Debian lays out a game, its control fields
// are computed, the programs unpacked into a scratch root start (their
// self-check valid after the package's strip), and lintian finds no error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/folder.h"
#include "tests/support/pty_run.h"
#include "tests/support/shell_command.h"

namespace {

namespace fs = std::filesystem;
using testpc::run_command;
using testpc::shell_quoted;

const std::string doc = "usr/share/doc/flipstakes/";

// The package made from this build into a scratch folder of its own.
class PackageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const testpc::CommandRun made =
            run_command("sh " FLIPSTK_SOURCE_DIR "/tools/deb/make-deb.sh " FLIPSTK_BINARY_DIR " " +
                        shell_quoted(folder.path()) + " 2>&1");
        ASSERT_EQ(made.code, 0) << made.output;
        package = made.output.substr(0, made.output.find_last_not_of('\n') + 1);
        package = package.substr(package.find_last_of('\n') + 1);
        ASSERT_TRUE(fs::is_regular_file(package)) << made.output;
    }

    std::string field(const std::string& name) const {
        const testpc::CommandRun run =
            run_command("dpkg-deb -f " + shell_quoted(package) + " " + name);
        EXPECT_EQ(run.code, 0) << name;
        return run.output.substr(0, run.output.find_last_not_of('\n') + 1);
    }

    testpc::Folder folder{"flipstk-deb"};
    std::string package;
};

// The regular files under a folder, by their paths below it.
std::set<std::string> files_under(const fs::path& top) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(top))
        if (entry.is_regular_file()) names.insert(fs::relative(entry.path(), top).string());
    return names;
}

// The install rules' files under /usr, moved where the package keeps
// them: the programs in /usr/games, the manual pages compressed, and the
// two files Debian asks for beside the README.
std::set<std::string> as_debian_lays_them_out(const std::set<std::string>& installed) {
    std::set<std::string> laid_out;
    for (std::string name : installed) {
        if (name.starts_with("usr/bin/")) name = "usr/games/" + name.substr(8);
        if (name.starts_with("usr/share/man/")) name += ".gz";
        laid_out.insert(name);
    }
    laid_out.insert(doc + "copyright");
    laid_out.insert(doc + "changelog.Debian.gz");
    return laid_out;
}

struct Entry {
    std::string mode;
    std::string owner;
};

// What dpkg-deb lists of the package's files: path, mode and owner.
std::map<std::string, Entry> package_files(const std::string& package) {
    const testpc::CommandRun list = run_command("dpkg-deb -c " + shell_quoted(package));
    EXPECT_EQ(list.code, 0);
    std::map<std::string, Entry> files;
    std::istringstream lines(list.output);
    std::string mode, owner, size, day, time, path;
    while (lines >> mode >> owner >> size >> day >> time >> path)
        if (mode[0] == '-') files[path.substr(2)] = {mode, owner};
    return files;
}

TEST_F(PackageTest, ItHoldsTheInstallRulesFilesWhereDebianKeepsAGamesFiles) {
    const fs::path stage = fs::path(folder.path()) / "stage";
    const testpc::CommandRun installed =
        run_command("DESTDIR=" + shell_quoted(stage.string()) +
                    " cmake --install " FLIPSTK_BINARY_DIR " --prefix /usr 2>&1");
    ASSERT_EQ(installed.code, 0) << installed.output;
    const std::set<std::string> expected = as_debian_lays_them_out(files_under(stage));
    for (const char* name :
         {"usr/games/flipstk", "usr/games/fsinit", "usr/games/stakeview", "usr/games/stakeleague",
          "usr/share/flipstakes/STAKZ1.CFG", "usr/share/man/man6/flipstk.6.gz"})
        EXPECT_TRUE(expected.contains(name)) << name;

    const std::map<std::string, Entry> files = package_files(package);
    std::set<std::string> held;
    for (const auto& [path, entry] : files) {
        held.insert(path);
        EXPECT_EQ(entry.owner, "root/root") << path;
        EXPECT_EQ(entry.mode, path.starts_with("usr/games/") ? "-rwxr-xr-x" : "-rw-r--r--") << path;
    }
    EXPECT_EQ(held, expected);
}

TEST_F(PackageTest, ItsVersionIsTheDoorsAndItsDependsAreTheProgramsLibraries) {
    EXPECT_EQ(field("Package"), "flipstakes");
    EXPECT_EQ(field("Version"), "3.00-1");
    EXPECT_EQ(fs::path(package).filename().string(),
              "flipstakes_3.00-1_" + field("Architecture") + ".deb");
    const testpc::CommandRun architecture = run_command("dpkg --print-architecture");
    EXPECT_EQ(field("Architecture") + "\n", architecture.output);
    EXPECT_EQ(field("Section"), "games");

    // The packages of the libraries the programs are linked with, found
    // here from the programs' own entries and dpkg's file lists: the same
    // packages as the Depends line names, libc6 with the least version the
    // programs need.
    const testpc::CommandRun linked =
        run_command("multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH); cd " FLIPSTK_BINARY_DIR
                    " && for library in $(objdump -p flipstk fsinit stakeview stakeleague | awk "
                    "'/NEEDED/ {print $2}'); "
                    "do dpkg -S \"*/$multiarch/$library\"; done | sed 's/:.*//' | sort -u");
    ASSERT_EQ(linked.code, 0) << linked.output;
    std::set<std::string> needed;
    std::istringstream packages(linked.output);
    for (std::string name; packages >> name;) needed.insert(name);
    EXPECT_TRUE(needed.contains("libncursesw6")) << linked.output;

    const std::string depends = field("Depends");
    std::set<std::string> named;
    std::istringstream entries(depends);
    for (std::string entry; std::getline(entries, entry, ',');) {
        std::istringstream words(entry);
        std::string name;
        words >> name;
        named.insert(name);
    }
    EXPECT_EQ(named, needed) << depends;
    EXPECT_NE(depends.find("libc6 (>= "), std::string::npos) << depends;
}

TEST_F(PackageTest, TheUnpackedProgramsStartAndTheirManualPagesShow) {
    const std::string root = folder.path() + "/root";
    ASSERT_EQ(run_command("dpkg -x " + shell_quoted(package) + " " + root).code, 0);
    const std::string node = folder.path() + "/node";
    fs::create_directory(node);
    for (const auto& file : fs::directory_iterator(root + "/usr/share/flipstakes"))
        fs::copy_file(file.path(), node / file.path().filename());
    testpc::RunOptions options;
    options.folder = node;

    {
        testpc::PtyRun door(root + "/usr/games/flipstk", {"/L"}, options);
        ASSERT_TRUE(door.pump_until([&] { return door.shows("Please enter your first name:"); }))
            << door.output();
        EXPECT_FALSE(door.shows("CRC is invalid"));
    }
    {
        testpc::PtyRun setup(root + "/usr/games/fsinit", {}, options);
        ASSERT_TRUE(setup.pump_until([&] { return setup.shows("How Many Lines Is Your BBS: "); }))
            << setup.output();
        EXPECT_FALSE(setup.shows("CRC is invalid"));
    }

    for (const char* page : {"flipstk", "fsinit", "stakeview"}) {
        const testpc::CommandRun shown = run_command("MANWIDTH=80 man --warnings -l " + root +
                                                     "/usr/share/man/man6/" + page + ".6.gz 2>&1");
        EXPECT_EQ(shown.code, 0) << page;
        std::string title = page;
        std::transform(title.begin(), title.end(), title.begin(), ::toupper);
        EXPECT_TRUE(shown.output.starts_with(title + "(6)")) << shown.output;
    }
}

TEST_F(PackageTest, LintianFindsNoError) {
    const testpc::CommandRun lintian =
        run_command("lintian --fail-on error " + shell_quoted(package) + " 2>&1");
    EXPECT_EQ(lintian.code, 0) << lintian.output;
    EXPECT_EQ(lintian.output.find("\nE: "), std::string::npos) << lintian.output;
    EXPECT_FALSE(lintian.output.starts_with("E: ")) << lintian.output;
}

}  // namespace
