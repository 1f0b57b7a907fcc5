// The DOS process services on Windows: COMSPEC, children run through
// CreateProcess with their exit codes and what they inherit, the errors of
// a program that cannot start, the exit chain of a booted program, and the
// program's name in a message without a screen.
#include "pc/dos.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pc/console.h"

namespace {

namespace fs = std::filesystem;

std::optional<std::wstring> variable(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    value.resize(length);
    return value;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string own_program() {
    char name[MAX_PATH];
    return std::string(name, GetModuleFileNameA(nullptr, name, MAX_PATH));
}

// A fresh PC and a scratch folder as the current directory.
class WindowsDosTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset_pc();
        old_folder_ = fs::current_path();
        folder_ = fs::temp_directory_path() /
                  ("flipstk-dos-" +
                   std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::current_path(folder_);
    }
    void TearDown() override {
        pc::reset_pc();
        std::error_code ignored;
        fs::current_path(old_folder_, ignored);
        fs::remove_all(folder_, ignored);
    }

    std::string comspec() const {
        const std::optional<std::string> comspec = pc::get_env("COMSPEC");
        return comspec ? *comspec : "";
    }

    fs::path folder_, old_folder_;
};

// COMSPEC is the system's own variable, whatever the case of its name;
// without one it is the system's command interpreter.
TEST_F(WindowsDosTest, ComspecIsTheSystemsVariable) {
    const std::optional<std::wstring> saved = variable(L"COMSPEC");
    ASSERT_TRUE(saved);
    EXPECT_FALSE(comspec().empty());
    EXPECT_TRUE(fs::exists(comspec())) << comspec();
    EXPECT_EQ(pc::get_env("ComSpec"), pc::get_env("COMSPEC"));

    SetEnvironmentVariableW(L"COMSPEC", L"C:\\4DOS\\4NT.EXE");
    EXPECT_EQ(pc::get_env("COMSPEC"), "C:\\4DOS\\4NT.EXE");
    SetEnvironmentVariableW(L"COMSPEC", L"");
    EXPECT_EQ(pc::get_env("COMSPEC"), "") << "one set empty names no program";
    SetEnvironmentVariableW(L"COMSPEC", nullptr);
    const std::string fallback = comspec();
    EXPECT_TRUE(fallback.ends_with("\\cmd.exe")) << fallback;
    EXPECT_TRUE(fs::exists(fallback)) << fallback;
    SetEnvironmentVariableW(L"COMSPEC", saved->c_str());

    SetEnvironmentVariableW(L"FLIPSTK_TEST_LONG", std::wstring(3000, L'x').c_str());
    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_LONG"), std::string(3000, 'x'));
    SetEnvironmentVariableW(L"FLIPSTK_TEST_LONG", nullptr);
    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_LONG"), std::nullopt);
    EXPECT_EQ(pc::get_env("=C:"), std::nullopt);  // the system's hidden current folders
}

TEST_F(WindowsDosTest, ExecReportsTheChildsExitCodeAndPassesItsCommandLineAsItIs) {
    EXPECT_EQ(pc::exec_program(comspec(), "/c exit 7"), 0);
    EXPECT_EQ(pc::child_exit_code(), 7);
    EXPECT_EQ(pc::exec_program(comspec(), "/c exit 0"), 0);
    EXPECT_EQ(pc::child_exit_code(), 0);

    EXPECT_EQ(pc::exec_program(comspec(), "/c echo one  two>ARGS.OUT"), 0);
    EXPECT_EQ(read_file(folder_ / "ARGS.OUT"), "one  two\r\n");
}

TEST_F(WindowsDosTest, ExecReportsWhyAProgramCouldNotStart) {
    std::ofstream(folder_ / "PLAIN.EXE") << "not a program\r\n";
    struct Case {
        std::string path;
        int dos_error;
    } cases[] = {
        {(folder_ / "MISSING.EXE").string(), 2},
        {(folder_ / "NODIR" / "MISSING.EXE").string(), 3},
        {"", 2},
        {(folder_ / "PLAIN.EXE").string(), 11},
    };
    for (const Case& c : cases) EXPECT_EQ(pc::exec_program(c.path), c.dos_error) << c.path;
}

// A child inherits its standard handles and no other, not even a handle
// this program holds inheritable (as a BBS hands its door the caller's
// socket). The child is this program running the check below, which looks
// whether the handle's value names the same file there; a child started
// with plain inheritance shows that the check sees an inherited handle.
TEST_F(WindowsDosTest, AChildInheritsNoHandleButItsStandardOnes) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE file =
        CreateFileW((folder_ / "MARK.TXT").wstring().c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::wstring value = std::to_wstring(reinterpret_cast<std::uintptr_t>(file));
    SetEnvironmentVariableW(L"FLIPSTK_TEST_HANDLE", value.c_str());
    const std::string check =
        "--gtest_also_run_disabled_tests --gtest_filter=WindowsDosChild.DISABLED_HoldsNoHandle";

    EXPECT_EQ(pc::exec_program(own_program(), check), 0);
    EXPECT_EQ(pc::child_exit_code(), 0) << "the child inherited the handle";

    std::string line = "\"" + own_program() + "\" " + check;
    STARTUPINFOA start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessA(own_program().c_str(), line.data(), nullptr, nullptr, TRUE,
                               DETACHED_PROCESS, nullptr, nullptr, &start, &child));
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    EXPECT_EQ(code, 1u) << "plain inheritance did not show";

    SetEnvironmentVariableW(L"FLIPSTK_TEST_HANDLE", nullptr);
    CloseHandle(file);
}

// Run by the test above as the child.
TEST(WindowsDosChild, DISABLED_HoldsNoHandle) {
    const char* value = std::getenv("FLIPSTK_TEST_HANDLE");
    ASSERT_NE(value, nullptr);
    const auto handle = reinterpret_cast<HANDLE>(std::strtoull(value, nullptr, 10));
    std::wstring name(MAX_PATH, L'\0');
    name.resize(GetFinalPathNameByHandleW(handle, name.data(), MAX_PATH, 0));
    EXPECT_FALSE(name.ends_with(L"\\MARK.TXT")) << "inherited";
}

// The exit chain of a booted program
std::vector<std::string> ran;

void program_halting_with_handlers() {
    pc::add_exit_handler([] { ran.push_back("first"); });
    pc::add_exit_handler([] {
        ran.push_back("halting");
        pc::halt(9);
    });
    pc::add_exit_handler([] { ran.push_back("last"); });
    pc::halt(5);
}

TEST_F(WindowsDosTest, BootRunsTheExitChainOnceAndGivesBackTheCode) {
    char program_name[] = "C:\\BBS\\DOORS\\FLIPSTK.EXE";
    char node[] = "1";
    char* argv[] = {program_name, node, nullptr};
    ran.clear();
    EXPECT_EQ(pc::boot(2, argv, program_halting_with_handlers), 9);
    EXPECT_EQ(ran, (std::vector<std::string>{"last", "halting", "first"}));
    EXPECT_EQ(pc::exit_code(), 9);
    EXPECT_EQ(pc::param_str(1), "1");
}

// A message without a screen names the program without its folder.
TEST_F(WindowsDosTest, AMessageWithoutAScreenNamesTheProgram) {
    SECURITY_ATTRIBUTES plain{sizeof plain, nullptr, FALSE};
    const HANDLE file = CreateFileW((folder_ / "ERRORS.TXT").wstring().c_str(), GENERIC_WRITE, 0,
                                    &plain, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    char program_name[] = "C:\\BBS\\DOORS\\FLIPSTK.EXE";
    char* argv[] = {program_name, nullptr};
    pc::set_command_line(1, argv);
    pc::say_without_screen("the node folder is missing");
    char other_name[] = "D:/doors/fsinit.exe";
    argv[0] = other_name;
    pc::set_command_line(1, argv);
    pc::say_without_screen("a second line");
    SetStdHandle(STD_ERROR_HANDLE, saved);
    CloseHandle(file);
    EXPECT_EQ(read_file(folder_ / "ERRORS.TXT"),
              "FLIPSTK.EXE: the node folder is missing\nfsinit.exe: a second line\n");
}

}  // namespace
