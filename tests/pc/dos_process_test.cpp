// The DOS process services on Linux: the system's failures as DOS codes,
// the start of a program and its signal handlers, the environment, and
// child programs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/files.h"
#include "pc/screen.h"
#include "pc/wait.h"
#include "tests/support/process_limit.h"
#include "tests/support/test_pc.h"

namespace {

using testpc::end_code;
using testpc::LoweredLimit;
using testpc::TestPc;

class DosTest : public ::testing::Test {
  protected:
    TestPc pc_;
};

// The lowest descriptor free now: a limit of this many open files lets
// no more be opened.
rlim_t open_files_now() {
    int fd = dup(0);
    close(fd);
    return static_cast<rlim_t>(fd);
}

// What the program is told when the system refuses: each failure met for
// real, as the DOS code of an open or start, or as the run-time error of a
// read or write.
TEST_F(DosTest, FailuresOfTheSystemReachTheProgramAsDosCodes) {
    pc_.put_file("PLAIN.TXT", "x");
    pc_.put_file("NOSHELL.BAT", "echo no interpreter line\n");
    chmod("NOSHELL.BAT", 0755);
    mkdir("FOLDER", 0755);
    char record[45] = {};
    struct Case {
        const char* what;
        std::function<int()> attempt;
        int dos_code;
    } cases[] = {
        {"missing file", [] { return pc::TextReader().open("MISSING.TXT"); }, 2},
        {"missing folder", [] { return pc::TextReader().open("NODIR\\FILE.TXT"); }, 3},
        {"a file as a folder", [] { return pc::TextReader().open("PLAIN.TXT\\INSIDE"); }, 3},
        {"name too long", [] { return pc::TextReader().open(std::string(300, 'N')); }, 3},
        {"folder as records", [] { return pc::RecordFile().open("FOLDER", 45); }, 5},
        {"too many open files",
         [] {
             LoweredLimit limit(RLIMIT_NOFILE, open_files_now());
             return pc::TextReader().open("PLAIN.TXT");
         },
         4},
        {"no program format", [] { return pc::exec_program("NOSHELL.BAT"); }, 11},
        {"full disk",
         [&] {
             pc::RecordFile file;
             file.open("/dev/full", 45);
             return end_code([&] { file.write(record); });
         },
         101},
        {"file size limit",
         [&] {
             pc::RecordFile file;
             file.create("RECORDS.DAT", 45);
             LoweredLimit limit(RLIMIT_FSIZE, 10);
             return end_code([&] { file.write(record); });
         },
         101},
    };
    for (const Case& c : cases) EXPECT_EQ(c.attempt(), c.dos_code) << c.what;
}

// ---------------------------------------------------------------------------
// boot: every end gives back its code once the chain ran

int chain_runs = 0;
std::string argument_seen;

void count_chain_runs() {
    pc::add_exit_handler([] { ++chain_runs; });
}

void program_halting() {
    count_chain_runs();
    pc::halt(5);
}
void program_with_run_error() {
    count_chain_runs();
    pc::run_error(106);
}
void program_throwing() {
    count_chain_runs();
    throw std::runtime_error("table overflow");
}
void program_out_of_memory() {
    count_chain_runs();
    throw std::bad_alloc();
}
void program_throwing_a_non_exception() {
    count_chain_runs();
    throw 42;
}
void program_returning() {
    count_chain_runs();
    argument_seen = pc::param_str(1).str();
}
void program_whose_handler_halts() {
    count_chain_runs();
    pc::add_exit_handler([] { pc::halt(9); });
}

// Standard input from /dev/null while a test boots a program, so that the
// console stays headless even when the tests run in a terminal.
class HeadlessInput {
  public:
    HeadlessInput() : saved_(dup(0)) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        close(null_fd);
    }
    ~HeadlessInput() {
        dup2(saved_, 0);
        close(saved_);
    }

  private:
    int saved_;
};

TEST_F(DosTest, BootGivesBackTheCodeOfEveryEndAfterOneRunOfTheChain) {
    struct Case {
        const char* what;
        void (*program)();
        int code;
        std::vector<std::string> screen_rows;
    } cases[] = {
        {"halt", program_halting, 5, {""}},
        {"run-time error", program_with_run_error, 106, {"Runtime error 106"}},
        {"exception", program_throwing, 255, {"table overflow", "Runtime error 255"}},
        {"out of memory", program_out_of_memory, 203, {"Runtime error 203"}},
        {"unknown exception", program_throwing_a_non_exception, 255, {"Runtime error 255"}},
        {"normal return", program_returning, 0, {""}},
        {"halt in a handler", program_whose_handler_halts, 9, {""}},
    };
    char program_name[] = "flipstk";
    char node[] = "1";
    char* argv[] = {program_name, node, nullptr};
    HeadlessInput headless;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pc::reset_pc();
        chain_runs = 0;
        EXPECT_EQ(pc::boot(2, argv, c.program), c.code);
        EXPECT_EQ(chain_runs, 1);
        EXPECT_EQ(pc::exit_code(), c.code);
        for (std::size_t row = 0; row < c.screen_rows.size(); ++row) {
            EXPECT_EQ(TestPc::row(static_cast<int>(row) + 1), c.screen_rows[row]);
        }
    }
    EXPECT_EQ(argument_seen, "1");
}

TEST_F(DosTest, BootPutsTheSignalHandlersBack) {
    struct sigaction before {};
    sigaction(SIGTERM, nullptr, &before);
    char program_name[] = "flipstk";
    char* argv[] = {program_name, nullptr};
    HeadlessInput headless;

    EXPECT_EQ(pc::boot(1, argv, program_halting), 5);

    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// ---------------------------------------------------------------------------
// Environment

TEST(DosEnvironment, VariablesAreFoundByTheirExactName) {
    setenv("FLIPSTK_TEST_COMSPEC", "/bin/sh", 1);
    setenv("FLIPSTK_TEST_EMPTY", "", 1);

    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_COMSPEC"), "/bin/sh");
    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_EMPTY"), "");
    EXPECT_EQ(pc::get_env("flipstk_test_comspec"), std::nullopt);
    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_NOT_SET"), std::nullopt);
    EXPECT_EQ(pc::get_env(""), std::nullopt);
    // getenv would read the entry FLIPSTK_TEST_X==inner as this name's and give "inner".
    setenv("FLIPSTK_TEST_X", "=inner", 1);
    EXPECT_EQ(pc::get_env("FLIPSTK_TEST_X="), std::nullopt);

    unsetenv("FLIPSTK_TEST_COMSPEC");
    unsetenv("FLIPSTK_TEST_EMPTY");
    unsetenv("FLIPSTK_TEST_X");
}

// DOS always has a COMSPEC: the environment's own, else the sysop's SHELL,
// else /bin/sh. One set empty names no program.
TEST(DosEnvironment, ComspecIsAlwaysSet) {
    struct Case {
        const char* comspec;  // nullptr: not set
        const char* shell;
        const char* got;
    } cases[] = {
        {"/usr/bin/zsh", "/bin/bash", "/usr/bin/zsh"},
        {nullptr, "/bin/bash", "/bin/bash"},
        {nullptr, nullptr, "/bin/sh"},
        {nullptr, "", "/bin/sh"},
        {"", "/bin/bash", ""},
    };
    const char* old_comspec = std::getenv("COMSPEC");
    const char* old_shell = std::getenv("SHELL");
    const std::string saved_comspec = old_comspec ? old_comspec : "";
    const std::string saved_shell = old_shell ? old_shell : "";
    auto put = [](const char* name, const char* value) {
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    };
    for (const Case& c : cases) {
        put("COMSPEC", c.comspec);
        put("SHELL", c.shell);
        EXPECT_EQ(pc::get_env("COMSPEC"), c.got) << c.got;
    }
    put("COMSPEC", old_comspec ? saved_comspec.c_str() : nullptr);
    put("SHELL", old_shell ? saved_shell.c_str() : nullptr);
}

// ---------------------------------------------------------------------------
// Child programs

TEST_F(DosTest, ExecReportsTheChildsExitCode) {
    EXPECT_EQ(pc::exec_program("/bin/true"), 0);
    EXPECT_EQ(pc::child_exit_code(), 0);
    EXPECT_EQ(pc::exec_program("/bin/false"), 0);
    EXPECT_EQ(pc::child_exit_code(), 1);
}

TEST_F(DosTest, ExecSplitsTheCommandLineOnBlanksWithoutAShell) {
    pc_.put_file("args.sh", "printf '%s|' \"$#\" \"$@\" > args.out\nexit 7\n");

    EXPECT_EQ(pc::exec_program("/bin/sh", "  args.sh one  two\tthree;ls $HOME "), 0);
    EXPECT_EQ(pc::child_exit_code(), 7);
    EXPECT_EQ(pc_.read_file("args.out"), "4|one|two|three;ls|$HOME|");
}

TEST_F(DosTest, ExecReportsWhyAProgramCouldNotStart) {
    pc_.put_file("plain.txt", "not a program\n");
    struct Case {
        const char* path;
        int dos_error;
    } cases[] = {
        {"/no/such/program", 2},
        {"sh", 2},  // the path is the program: no search of PATH
        {"", 2},
        {"plain.txt", 5},  // not executable
        {"/tmp", 5},       // a directory
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc::exec_program(c.path), c.dos_error) << c.path;
    }
}

// The child may be interrupted, the parent not while the child runs; after
// it the parent's own handling is back.
TEST_F(DosTest, InterruptKeysReachTheChildOnly) {
    pc_.put_file("interrupt.sh", "kill -INT $PPID\nkill -QUIT $PPID\nkill -INT $$\nexit 9\n");
    struct sigaction before {};
    sigaction(SIGINT, nullptr, &before);

    EXPECT_EQ(pc::exec_program("/bin/sh", "interrupt.sh"), 0);
    EXPECT_EQ(pc::child_exit_code(), 128 + SIGINT);

    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// Without a console the child's standard descriptors are /dev/null, never
// the program's own (which may be the caller's line), and it gets no other
// descriptor, not even one the program was given open by its parent.
TEST_F(DosTest, AChildOfAHeadlessPcGetsNullForItsStandardDescriptorsAndNoOthers) {
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0);  // as a parent may leave them: no close-on-exec
    struct stat pipe_status {};
    ASSERT_EQ(fstat(inherited[0], &pipe_status), 0);
    pc_.put_file("stdio.sh",
                 "links=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                 "echo \"$links\" > stdio.out\n"
                 "ls -l /proc/$$/fd > fds.out\n");
    ASSERT_EQ(pc::exec_program("/bin/sh", "stdio.sh"), 0);
    close(inherited[0]);
    close(inherited[1]);
    EXPECT_EQ(pc_.read_file("stdio.out"), "/dev/null\n/dev/null\n/dev/null\n");
    const std::string listing = pc_.read_file("fds.out");
    EXPECT_NE(listing.find("stdio.sh"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("pipe:[" + std::to_string(pipe_status.st_ino) + "]"), std::string::npos)
        << listing;
}

// While the child runs, the PC's signal handling is the system's again (the
// parent catches none of its signals and ignores only the interrupt keys);
// after it, the PC's handlers are back.
TEST_F(DosTest, SignalHandlingIsHandedBackWhileAChildRuns) {
    pc::install_signal_handlers();
    pc_.put_file("signals.sh", "grep -E '^Sig(Cgt|Ign)' /proc/$PPID/status > signals.out\n");
    ASSERT_EQ(pc::exec_program("/bin/sh", "signals.sh"), 0);
    struct sigaction term {};
    sigaction(SIGTERM, nullptr, &term);
    const bool taken_again = term.sa_handler != SIG_DFL && term.sa_handler != SIG_IGN;
    pc::restore_signal_handlers();

    const std::string status = pc_.read_file("signals.out");
    auto mask = [&](const std::string& name) {
        const std::size_t at = status.find(name + ":");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(status.substr(at + name.size() + 1), nullptr, 16);
    };
    auto bit = [](int signal_number) { return 1ull << (signal_number - 1); };
    for (int number : {SIGTERM, SIGHUP, SIGINT, SIGWINCH})
        EXPECT_EQ(mask("SigCgt") & bit(number), 0u) << number << "\n" << status;
    EXPECT_EQ(mask("SigIgn") & (bit(SIGINT) | bit(SIGQUIT)), bit(SIGINT) | bit(SIGQUIT)) << status;
    EXPECT_EQ(mask("SigIgn") & bit(SIGTERM), 0u) << status;
    EXPECT_TRUE(taken_again);
}

}  // namespace
