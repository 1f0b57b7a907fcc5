// A socket line on Windows: a loopback TCP pair made here, one end the
// door's line and the other the caller. Bytes go both ways, telnet talk is
// taken off, the caller's close is a lost carrier, a caller that stops
// reading ends a drain after the stall time, and a socket handle inherited
// by a child (as a BBS hands its doors the call) is a working line. A line
// on the standard input and output (pipes) works as well.
#include "pc/com/line_device.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h comes before windows.h.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pc/wait.h"
#include "pc/wait_system.h"
#include "pc/windows/handles.h"

namespace {

constexpr int port = 0;

void start_winsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// A connected loopback pair: door is the accepted end, caller the
// connecting one. A small receive buffer for the caller, if asked.
struct SocketPair {
    SOCKET door = INVALID_SOCKET;
    SOCKET caller = INVALID_SOCKET;
    explicit SocketPair(int caller_receive_buffer = 0) {
        start_winsock();
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listen(listener, 1);
        caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (caller_receive_buffer > 0)
            setsockopt(caller, SOL_SOCKET, SO_RCVBUF,
                       reinterpret_cast<const char*>(&caller_receive_buffer),
                       sizeof caller_receive_buffer);
        connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address);
        door = accept(listener, nullptr, nullptr);
        closesocket(listener);
        const DWORD most_ms = 3000;
        setsockopt(caller, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&most_ms),
                   sizeof most_ms);
    }
    ~SocketPair() {
        if (caller != INVALID_SOCKET) closesocket(caller);
    }
    void send_from_caller(const std::string& bytes) const {
        send(caller, bytes.data(), static_cast<int>(bytes.size()), 0);
    }
    // What the caller receives, until count bytes came or nothing more does.
    std::string caller_receives(std::size_t count) const {
        std::string got;
        char bytes[4096];
        while (got.size() < count) {
            const int n = recv(caller, bytes, static_cast<int>(sizeof bytes), 0);
            if (n <= 0) break;
            got.append(bytes, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// What the program takes from its line, waiting in the idle step as a key
// loop does, until count bytes came or most_ms passed.
std::string line_receives(std::size_t count, int most_ms = 3000) {
    std::string got;
    const std::int64_t end = pc::steady_ms() + most_ms;
    while (got.size() < count && pc::steady_ms() < end) {
        pc::idle(static_cast<int>(end - pc::steady_ms()),
                 pc::WaitFor{.terminal = false, .lines = true});
        pc::line_devices.look(port);
        while (pc::line_devices.input_waiting(port))
            got += static_cast<char>(pc::line_devices.take_input(port));
    }
    return got;
}

void put(const std::string& bytes) {
    pc::line_devices.put_block(port, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                               bytes.size());
}

class WindowsSocketLine : public ::testing::Test {
  protected:
    void TearDown() override { pc::line_devices.close_all(); }
};

TEST_F(WindowsSocketLine, CarriesBytesBothWays) {
    SocketPair pair;
    pc::line_devices.attach(port, pc::windows::int_of(reinterpret_cast<HANDLE>(pair.door)));
    ASSERT_EQ(pc::line_devices.kind(port), pc::LineKind::socket);
    EXPECT_TRUE(pc::line_devices.look(port));
    pair.send_from_caller("hello, door");
    EXPECT_EQ(line_receives(11), "hello, door");
    put("hello, caller");
    pc::before_wait();  // hands the queued output on, as every wait does
    EXPECT_EQ(pair.caller_receives(13), "hello, caller");
    // More than one block, and input while output is queued.
    const std::string screen(20'000, 'x');
    put(screen);
    pair.send_from_caller("k");
    EXPECT_EQ(line_receives(1), "k");
    EXPECT_EQ(pair.caller_receives(screen.size()), screen);
    EXPECT_TRUE(pc::line_devices.carrier(port));
}

TEST_F(WindowsSocketLine, TelnetTalkIsTakenOffAndAnsweredOnTheLine) {
    SocketPair pair;
    pc::line_devices.attach(port, pc::windows::int_of(reinterpret_cast<HANDLE>(pair.door)));
    pc::line_devices.start_telnet(port);
    pc::before_wait();
    const std::string greeting = pair.caller_receives(1);
    ASSERT_FALSE(greeting.empty());
    EXPECT_EQ(static_cast<unsigned char>(greeting[0]), 0xFF);
    // IAC WILL ECHO between two keys; Enter as CR LF arrives as one CR.
    pair.send_from_caller(std::string("a\xFF\xFB\x01", 4) + "b\r\n");
    EXPECT_EQ(line_receives(3), "ab\r");
    // 0xFF is doubled on the way out.
    pair.caller_receives(0);
    put(std::string("\xFF", 1));
    pc::before_wait();
    const std::string doubled = pair.caller_receives(2);
    EXPECT_NE(doubled.find(std::string("\xFF\xFF", 2)), std::string::npos);
}

TEST_F(WindowsSocketLine, TheCallersCloseIsALostCarrier) {
    SocketPair pair;
    pc::line_devices.attach(port, pc::windows::int_of(reinterpret_cast<HANDLE>(pair.door)));
    pair.send_from_caller("bye");
    closesocket(pair.caller);
    pair.caller = INVALID_SOCKET;
    const std::int64_t start = pc::steady_ms();
    // What came before the close is still taken.
    EXPECT_EQ(line_receives(3), "bye");
    while (pc::line_devices.look(port) && pc::steady_ms() - start < 3000)
        pc::idle(100, pc::WaitFor{.terminal = false, .lines = true});
    EXPECT_FALSE(pc::line_devices.carrier(port));
    EXPECT_TRUE(pc::line_devices.hung_up(port));
    EXPECT_LT(pc::steady_ms() - start, 3000);
}

TEST_F(WindowsSocketLine, ACallerThatStopsReadingEndsTheDrainAfterTheStallTime) {
    SocketPair pair(4096);
    const int small = 4096;
    setsockopt(pair.door, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&small),
               sizeof small);
    pc::line_devices.attach(port, pc::windows::int_of(reinterpret_cast<HANDLE>(pair.door)));
    put(std::string(200'000, 'y'));
    const std::int64_t start = pc::steady_ms();
    EXPECT_FALSE(pc::line_devices.drain(port));
    const std::int64_t took = pc::steady_ms() - start;
    EXPECT_GE(took, pc::output_stall_ms - 100);
    EXPECT_LT(took, pc::output_stall_ms + 3000);
    // What could not be sent is thrown away; the line is still there.
    EXPECT_EQ(pc::line_devices.unsent(port), 0u);
    EXPECT_TRUE(pc::line_devices.carrier(port));
}

int terminated_with = 0;

// A closed console window: Windows ends the process a few seconds later, so
// a caller on a line loses the call (as by a dropped carrier) for the door
// to end through its exit chain, instead of playing on without a console.
// The note is made as the console's control handler makes it.
TEST_F(WindowsSocketLine, AClosedConsoleWindowEndsTheCallOfACallerOnALine) {
    SocketPair pair;
    pc::line_devices.attach(port, pc::windows::int_of(reinterpret_cast<HANDLE>(pair.door)));
    pc::set_terminate_handler([](int number) { terminated_with = number; });
    pc::waiting.terminal_takes_process = true;
    pc::note_terminal_gone();
    pc::idle(1000, pc::WaitFor{.terminal = false});
    pc::service_signals();
    EXPECT_EQ(terminated_with, 0);
    EXPECT_TRUE(pc::line_devices.hung_up(port));
    EXPECT_FALSE(pc::line_devices.carrier(port));
    pc::waiting.terminal_takes_process = false;
    pc::set_terminate_handler(nullptr);
}

TEST_F(WindowsSocketLine, AFileIsRefusedAsALine) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"fsl", 0, path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string device = "FD " + std::to_string(pc::windows::int_of(file));
    const pc::LineOpening opening = pc::line_devices.open(port, device);
    EXPECT_FALSE(opening.connected);
    EXPECT_EQ(opening.reason, "a file, not a line");
    EXPECT_FALSE(pc::line_devices.attached(port));
    CloseHandle(file);
    const pc::LineOpening nul = pc::line_devices.open(port, "NUL");
    EXPECT_FALSE(nul.connected);
    EXPECT_EQ(nul.reason, "a file, not a line");
}

// The child's side of the inherited handle: opens its line by the number
// the parent passed, as a door opens the DOOR32.SYS handle, says hello and
// waits for the answer. The exit code tells how far it came.
int run_line_child(const char* number) {
    const pc::LineOpening opening = pc::line_devices.open(port, std::string("FD ") + number);
    if (!opening.connected) {
        std::fprintf(stderr, "open: %s\n", opening.reason.c_str());
        return 2;
    }
    put("hello from the door");
    pc::before_wait();
    const std::string answer = line_receives(14, 5000);
    pc::line_devices.close_all();
    return answer == "hello, the bbs" ? 0 : 3;
}

TEST_F(WindowsSocketLine, ASocketHandleInheritedByAChildIsItsLine) {
    SocketPair pair;
    const HANDLE handed = reinterpret_cast<HANDLE>(pair.door);
    ASSERT_TRUE(SetHandleInformation(handed, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --line-child " +
                           std::to_wstring(pc::windows::int_of(handed));
    STARTUPINFOW start_info{};
    start_info.cb = sizeof start_info;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                               &start_info, &child));
    EXPECT_EQ(pair.caller_receives(19), "hello from the door");
    pair.send_from_caller("hello, the bbs");
    EXPECT_EQ(WaitForSingleObject(child.hProcess, 10'000), WAIT_OBJECT_0);
    DWORD code = 99;
    GetExitCodeProcess(child.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    closesocket(pair.door);
}

// The child's side of a line on its standard input and output, as a BBS
// runs a door with the call on them: says hello and waits for the answer;
// 4 when the line is refused (standard input a file).
int run_stdio_child() {
    const pc::LineOpening opening = pc::line_devices.open(port, "STDIO");
    if (!opening.connected) {
        std::fprintf(stderr, "open: %s\n", opening.reason.c_str());
        return opening.reason == "a file, not a line" ? 4 : 2;
    }
    if (pc::line_devices.kind(port) != pc::LineKind::pipe) return 5;
    put("hello on stdio");
    pc::before_wait();
    const std::string answer = line_receives(6, 5000);
    put("bye");
    pc::line_devices.close_all();
    return answer == "thanks" ? 0 : 3;
}

// A child of this program with the given standard input and output.
PROCESS_INFORMATION start_child(const wchar_t* mode, HANDLE in, HANDLE out) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" " + mode;
    STARTUPINFOW start_info{};
    start_info.cb = sizeof start_info;
    start_info.dwFlags = STARTF_USESTDHANDLES;
    start_info.hStdInput = in;
    start_info.hStdOutput = out;
    start_info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child{};
    CreateProcessW(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start_info,
                   &child);
    return child;
}

DWORD exit_code_of(PROCESS_INFORMATION& child) {
    DWORD code = 99;
    if (WaitForSingleObject(child.hProcess, 10'000) == WAIT_OBJECT_0)
        GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return code;
}

TEST(WindowsStdioLine, CarriesBytesBothWaysOverPipes) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE to_child_read, to_child_write, from_child_read, from_child_write;
    ASSERT_TRUE(CreatePipe(&to_child_read, &to_child_write, &inherited, 0));
    ASSERT_TRUE(CreatePipe(&from_child_read, &from_child_write, &inherited, 0));
    SetHandleInformation(to_child_write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child_read, HANDLE_FLAG_INHERIT, 0);
    PROCESS_INFORMATION child = start_child(L"--stdio-child", to_child_read, from_child_write);
    ASSERT_NE(child.hProcess, nullptr);
    CloseHandle(to_child_read);
    CloseHandle(from_child_write);
    std::string got;
    char bytes[64];
    DWORD n = 0;
    while (got.size() < 14 && ReadFile(from_child_read, bytes, sizeof bytes, &n, nullptr))
        got.append(bytes, n);
    EXPECT_EQ(got, "hello on stdio");
    DWORD wrote = 0;
    WriteFile(to_child_write, "thanks", 6, &wrote, nullptr);
    // What the child sent last reached the pipe before the line closed.
    got.clear();
    while (ReadFile(from_child_read, bytes, sizeof bytes, &n, nullptr)) got.append(bytes, n);
    EXPECT_EQ(got, "bye");
    EXPECT_EQ(exit_code_of(child), 0u);
    CloseHandle(to_child_write);
    CloseHandle(from_child_read);
}

TEST(WindowsStdioLine, AFileOnStandardInputIsRefused) {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"fsl", 0, path);
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, &inherited, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    PROCESS_INFORMATION child = start_child(L"--stdio-child", file, file);
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(exit_code_of(child), 4u);
    CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--line-child") == 0) return run_line_child(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--stdio-child") == 0) return run_stdio_child();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
