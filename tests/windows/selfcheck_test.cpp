// The self-check of a real Windows program: this test program, copied and
// stamped, checks; a changed byte of its code does not; and a program finds
// its own file to check.
#include "pc/selfcheck.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path own_program() {
    std::wstring name(32768, L'\0');
    name.resize(GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size())));
    return fs::path(name);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The file offset and size of a section's data, from the section table.
std::pair<std::size_t, std::size_t> section(const std::string& bytes, const char* wanted) {
    std::uint32_t pe = 0;
    std::uint16_t count = 0, optional_size = 0;
    std::memcpy(&pe, bytes.data() + 0x3C, 4);
    std::memcpy(&count, bytes.data() + pe + 6, 2);
    std::memcpy(&optional_size, bytes.data() + pe + 20, 2);
    const std::size_t table = pe + 24 + optional_size;
    for (std::size_t i = 0; i < count; ++i) {
        const char* entry = bytes.data() + table + 40 * i;
        if (std::strncmp(entry, wanted, 8) != 0) continue;
        std::uint32_t size = 0, offset = 0;
        std::memcpy(&size, entry + 16, 4);
        std::memcpy(&offset, entry + 20, 4);
        return {offset, size};
    }
    ADD_FAILURE() << "no section " << wanted;
    return {0, 0};
}

// Runs a copy of this program with one test of its own, without a console
// (its report is not this one's), and gives back its exit code.
DWORD run_test_of(const fs::path& program, const std::wstring& test) {
    std::wstring line =
        L"\"" + program.wstring() + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE,
                        DETACHED_PROCESS, nullptr, nullptr, &start, &child)) {
        ADD_FAILURE() << "cannot start " << program.string();
        return 255;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

class WindowsSelfCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A folder for each test: ctest runs them at once.
        folder_ = fs::temp_directory_path() /
                  ("flipstk-selfcheck-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::copy_file(own_program(), copy());
        ASSERT_FALSE(pc::file_check_ok(copy().string())) << "unstamped";
        ASSERT_TRUE(pc::stamp_file(copy().string()));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    fs::path copy() const { return folder_ / "PROG.EXE"; }

    fs::path folder_;
};

TEST_F(WindowsSelfCheckTest, AStampedProgramChecksAndAChangedByteOfCodeFails) {
    EXPECT_TRUE(pc::file_check_ok(copy().string()));
    const std::string stamped = read_file(copy());
    const auto [text, text_size] = section(stamped, ".text");
    ASSERT_GT(text_size, 0u);
    std::string changed = stamped;
    changed[text + text_size / 2] = static_cast<char>(changed[text + text_size / 2] ^ 0x10);
    std::ofstream(folder_ / "CHANGED.EXE", std::ios::binary) << changed;
    EXPECT_FALSE(pc::file_check_ok((folder_ / "CHANGED.EXE").string()));
}

TEST_F(WindowsSelfCheckTest, AProgramChecksItsOwnFile) {
    const std::wstring check = L"WindowsSelfCheckChild.DISABLED_ChecksItself";
    EXPECT_EQ(run_test_of(copy(), check), 0u) << "the stamped copy";
    EXPECT_EQ(run_test_of(own_program(), check), 1u) << "the unstamped program";
}

// Run by the test above in a copy of this program.
TEST(WindowsSelfCheckChild, DISABLED_ChecksItself) {
    EXPECT_TRUE(pc::self_check());
}

}  // namespace
