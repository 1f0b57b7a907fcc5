// The idle step on Windows: a wake from another thread, a timeout that
// sleeps, a console event noted and acted on, and more handles than one
// WaitForMultipleObjects takes.
#include "pc/wait.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pc/wait_system.h"
#include "pc/windows/handles.h"

namespace {

// The CPU time the process has used, in ms.
double cpu_ms() {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ms = [](const FILETIME& t) {
        ULARGE_INTEGER v;
        v.LowPart = t.dwLowDateTime;
        v.HighPart = t.dwHighDateTime;
        return static_cast<double>(v.QuadPart) / 10'000.0;
    };
    return ms(kernel) + ms(user);
}

std::atomic<int> terminated_with{0};

void record_terminate(int number) {
    terminated_with = number;
}

// Runs after ms on a thread of its own.
std::thread after(int ms, void (*what)()) {
    return std::thread([ms, what] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        what();
    });
}

TEST(WindowsWait, AWakeFromAnotherThreadEndsTheWaitAtOnce) {
    std::thread waker = after(100, pc::wake);
    const std::int64_t start = pc::steady_ms();
    pc::idle(10'000, pc::WaitFor{.terminal = false});
    const std::int64_t took = pc::steady_ms() - start;
    waker.join();
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 2000);
}

TEST(WindowsWait, ATimeoutWaitsItsTimeWithoutBurningTheProcessor) {
    const double cpu_before = cpu_ms();
    const std::int64_t start = pc::steady_ms();
    pc::idle(400, pc::WaitFor{.terminal = false});
    const std::int64_t took = pc::steady_ms() - start;
    const double cpu_used = cpu_ms() - cpu_before;
    EXPECT_GE(took, 390);
    EXPECT_LT(took, 1500);
    EXPECT_LT(cpu_used, 60.0);
}

// What the console's control handler notes from its own thread: Ctrl-C as
// the interrupt, a closed console window as the terminal gone (with no
// caller on a line, the end by the hang-up's number). Wine sends no
// console events to a program without a console of its own, so the
// notes are made here as the handler makes them.
TEST(WindowsWait, ANotedConsoleEventEndsTheWaitAndRunsTheTerminateHandler) {
    struct Case {
        void (*note)();
        int terminated_with;
    };
    const Case cases[] = {
        {[] { pc::note_terminating_signal(pc::interrupt_signal); }, 2},
        {[] { pc::note_terminal_gone(); }, 1},
    };
    pc::install_signal_handlers();
    pc::set_terminate_handler(record_terminate);
    for (const Case& c : cases) {
        terminated_with = 0;
        std::thread noter = after(100, c.note);
        const std::int64_t start = pc::steady_ms();
        pc::idle(5000, pc::WaitFor{.terminal = false});
        const std::int64_t took = pc::steady_ms() - start;
        noter.join();
        EXPECT_GE(took, 90);
        EXPECT_LT(took, 2500);
        // Noted only: the main flow acts at its next wait.
        EXPECT_EQ(terminated_with, 0);
        pc::service_signals();
        EXPECT_EQ(terminated_with, c.terminated_with);
        EXPECT_FALSE(pc::signal_pending());
    }
    pc::set_terminate_handler(nullptr);
    pc::restore_signal_handlers();
}

TEST(WindowsWait, AWatchedHandleBeyondWhatOneSystemWaitTakesStillEndsTheWait) {
    std::vector<HANDLE> events;
    for (int i = 0; i < 80; ++i) {
        events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        pc::watch_descriptor(pc::windows::int_of(events.back()));
    }
    static HANDLE last;
    last = events.back();
    std::thread setter = after(100, [] { SetEvent(last); });
    const std::int64_t start = pc::steady_ms();
    pc::idle(5000, pc::WaitFor{.terminal = false, .lines = true});
    const std::int64_t took = pc::steady_ms() - start;
    setter.join();
    EXPECT_GE(took, 90);
    EXPECT_LT(took, 2500);
    for (HANDLE event : events) {
        pc::unwatch_descriptor(pc::windows::int_of(event));
        CloseHandle(event);
    }
}

TEST(WindowsWait, AChildsEndEndsAWaitForItsProcess) {
    wchar_t command[] = L"cmd.exe /c exit 0";
    STARTUPINFOW start_info{};
    start_info.cb = sizeof start_info;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                               nullptr, &start_info, &child));
    const std::int64_t start = pc::steady_ms();
    pc::idle(10'000,
             pc::WaitFor{.terminal = false, .descriptor = pc::windows::int_of(child.hProcess)});
    const std::int64_t took = pc::steady_ms() - start;
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 0), WAIT_OBJECT_0);
    EXPECT_LT(took, 9000);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}

}  // namespace
