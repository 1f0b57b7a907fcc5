// The dependency script on a machine that has the tools but no Debian
// package database: it looks for the tools themselves, so it passes where
// they are found and names exactly what is missing otherwise.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/folder.h"

namespace {

namespace fs = std::filesystem;

struct ScriptRun {
    int code = -1;
    std::string output;
};

// Runs the script with only the given commands on PATH (no dpkg, no
// apt-get), each a link to the machine's own.
ScriptRun run_script(const testpc::Folder& folder, const std::vector<std::string>& commands,
                     const std::string& argument) {
    const fs::path bin = fs::path(folder.path()) / "bin";
    // The cases share one folder, so the links of the case before must go: tmux, linked for the
    // first case, would otherwise still be found in the third, which expects it named as missing.
    fs::remove_all(bin);
    fs::create_directory(bin);
    for (const std::string& command : commands) {
        // The first directory that has the command wins. Without the break, a command found again
        // in the next directory would make create_symlink throw, as the link is already there.
        for (const char* dir : {"/usr/local/bin", "/usr/bin", "/bin"}) {
            const fs::path real = fs::path(dir) / command;
            if (fs::exists(real)) {
                fs::create_symlink(real, bin / command);
                break;
            }
        }
        EXPECT_TRUE(fs::exists(bin / command)) << command << " is not on this machine";
    }
    // The new PATH holds for this one sh, which is named by its full path since bin has no link to
    // it. An empty argument adds only a blank, so the script gets none. Both streams land in out,
    // beside bin and not inside it.
    const std::string line = "PATH=" + bin.string() +
                             " /bin/sh " FLIPSTK_SOURCE_DIR "/tools/install-deps.sh " + argument +
                             " >" + folder.path() + "/out 2>&1";
    ScriptRun run;
    const int status = std::system(line.c_str());
    // A shell that a signal ended has no exit status; -1 stands for it and matches no case's code.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.output = folder.read("out");
    return run;
}

TEST(InstallDeps, ToolsPresentWithoutAPackageDatabasePassAndMissingOnesAreNamed) {
    testpc::Folder folder;
    const std::vector<std::string> build_tools = {"g++",  "cmake",      "ninja",
                                                  "make", "pkg-config", "id"};
    std::vector<std::string> test_tools = build_tools;
    test_tools.push_back("tmux");
    test_tools.push_back("strace");
    test_tools.push_back("clang");
    test_tools.push_back("clang++");
    test_tools.push_back("x86_64-w64-mingw32-g++-posix");
    for (const char* tool : {"dpkg-shlibdeps", "lintian", "man", "groff"})
        test_tools.push_back(tool);

    struct Case {
        const char* what;
        std::vector<std::string> commands;
        std::string argument;
        int code;
        std::string named;  // the packages the message names
    } cases[] = {
        {"everything for the tests", test_tools, "test", 0, ""},
        {"everything for the programs", build_tools, "", 0, ""},
        {"tmux, strace, clang and the package's tools are needed only by the tests", build_tools,
         "test", 1, " tmux strace clang libclang-rt-dev g++-mingw-w64-x86-64-posix dpkg-dev lintian man-db "
         "groff-base"},
        {"the Windows programs need the cross compiler", build_tools, "windows", 1,
         " g++-mingw-w64-x86-64-posix"},
        {"the package needs dpkg-dev and lintian", build_tools, "deb", 1, " dpkg-dev lintian"},
        {"no Ninja", {"g++", "cmake", "make", "pkg-config", "id"}, "", 1, " ninja-build"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptRun run = run_script(folder, c.commands, c.argument);
        EXPECT_EQ(run.code, c.code) << run.output;
        // A pass must be silent. A failure's list must match whole and in order: the blank that
        // opens named follows the colon and the newline ends it, so for deb a line running on to
        // "dpkg-dev lintian man-db" would not be found.
        if (c.named.empty())
            EXPECT_EQ(run.output, "");
        else
            EXPECT_NE(run.output.find("These Debian packages are needed:" + c.named + "\n"),
                      std::string::npos)
                << run.output;
    }
}

}  // namespace
