// make windows-zip: the archive for Windows sysops holds exactly the three
// programs, the node's files of data/ as they are and README.TXT, the
// Windows sysop's README with CR LF line ends, and nothing else. Checked on
// the Windows build folder once its programs are built, and on a folder of
// stand-in programs, which shows the script's rules on any machine.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/folder.h"

namespace {

namespace fs = std::filesystem;

const char* const programs[] = {"flipstk.exe", "fsinit.exe", "stakeview.exe"};

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

int shell(const std::string& line) {
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The names in the zip, as its table lists them.
std::vector<std::string> names_in_zip(const testpc::Folder& scratch, const fs::path& zip) {
    const std::string list = scratch.path() + "/names";
    EXPECT_EQ(shell("cmake -E tar tf '" + zip.string() + "' >'" + list + "'"), 0);
    std::vector<std::string> names;
    std::istringstream lines(bytes_of(list));
    for (std::string name; std::getline(lines, name);) names.push_back(name);
    return names;
}

// The README as the zip must hold it: every line ended by CR LF.
std::string readme_with_crlf() {
    std::istringstream lines(bytes_of(fs::path(FLIPSTK_SOURCE_DIR) / "docs/README-windows.txt"));
    std::string all;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        all += line + "\r\n";
    }
    return all;
}

// The zip the script makes of the folder, unpacked and held against its
// sources.
void expect_zip_of(const fs::path& folder) {
    testpc::Folder scratch("flipstk-zip");
    const fs::path zip = fs::path(scratch.path()) / "flipstakes-windows.zip";
    ASSERT_EQ(shell("sh " FLIPSTK_SOURCE_DIR "/tools/windows/make-zip.sh '" + folder.string() +
                    "' '" + zip.string() + "' >/dev/null"),
              0);
    const std::vector<std::string> expected = {"flipstk.exe", "fsinit.exe",  "stakeview.exe",
                                               "STAKZ1.CFG",  "WELCOME.ANS", "FLIPSTK.DOC",
                                               "README.TXT"};
    EXPECT_EQ(names_in_zip(scratch, zip), expected);
    const fs::path unpacked = fs::path(scratch.path()) / "unpacked";
    fs::create_directory(unpacked);
    ASSERT_EQ(shell("cd '" + unpacked.string() + "' && cmake -E tar xf '" + zip.string() + "'"), 0);
    for (const char* program : programs)
        EXPECT_EQ(bytes_of(unpacked / program), bytes_of(folder / program)) << program;
    for (const char* name : {"STAKZ1.CFG", "WELCOME.ANS", "FLIPSTK.DOC"})
        EXPECT_EQ(bytes_of(unpacked / name), bytes_of(fs::path(FLIPSTK_SOURCE_DIR) / "data" / name))
            << name;
    const std::string readme = bytes_of(unpacked / "README.TXT");
    EXPECT_EQ(readme, readme_with_crlf());
    EXPECT_NE(readme.find("flipstk.exe 1"), std::string::npos);
}

TEST(WindowsZip, HoldsTheWindowsBuildsProgramsTheNodeFilesAndTheReadme) {
    const fs::path folder = FLIPSTK_WINDOWS_BINARY_DIR;
    for (const char* program : programs)
        if (!fs::is_regular_file(folder / program))
            GTEST_SKIP() << "not run: " << (folder / program).string()
                         << " is not built (make windows)";
    // Windows programs, not Linux ones.
    EXPECT_EQ(bytes_of(folder / "flipstk.exe").substr(0, 2), "MZ");
    expect_zip_of(folder);
}

TEST(WindowsZip, HoldsStandInProgramsAsTheyAreAndRefusesAFolderWithoutThem) {
    testpc::Folder folder("flipstk-zipped");
    for (const char* program : programs) folder.put(program, std::string("MZ stand-in ") + program);
    expect_zip_of(folder.path());
    fs::remove(fs::path(folder.path()) / "fsinit.exe");
    EXPECT_NE(shell("sh " FLIPSTK_SOURCE_DIR "/tools/windows/make-zip.sh '" + folder.path() +
                    "' '" + folder.path() + "/x.zip' 2>/dev/null >/dev/null"),
              0);
    EXPECT_FALSE(fs::exists(fs::path(folder.path()) / "x.zip"));
}

}  // namespace
