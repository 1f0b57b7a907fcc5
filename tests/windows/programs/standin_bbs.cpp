// A stand-in for a Windows BBS handing a telnet caller to a door:
//
//   standin_bbs.exe PORT NODE_FOLDER DOOR_PROGRAM [NODE]
//
// It listens on 127.0.0.1:PORT (0: a port of the system's choosing), prints
// "Listening on 127.0.0.1:N for one caller" and takes one caller. Then, as Windows BBS
// packages do, it writes DOOR32.SYS into the node's folder with the
// accepted socket's handle on line 2, lets that handle be inherited and
// starts the door in the folder with the node's command line ("DOOR 1").
// It waits for the door to end and ends with the door's exit code. Its own
// failures end it with 200 and a line on standard error.
#include <winsock2.h>  // with windows.h, in the order Winsock 2 needs
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int failure = 200;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "standin_bbs: %s (error %lu, socket error %d)\n", what, GetLastError(),
                 WSAGetLastError());
    std::exit(failure);
}

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring out(size > 0 ? static_cast<std::size_t>(size - 1) : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
    return out;
}

// An overlapped socket, as socket() makes them and BBSes listen on, kept
// from the door; the caller's socket accepted on it is handed on below.
SOCKET listen_on(int port) {
    SOCKET listener = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (listener == INVALID_SOCKET) fail("no socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fail("cannot bind");
    if (listen(listener, 1) != 0) fail("cannot listen");
    int size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("Listening on 127.0.0.1:%d for one caller\n", ntohs(address.sin_port));
    std::fflush(stdout);
    return listener;
}

// The drop file as a BBS writes it for a telnet caller: comm type 2, the
// socket's handle, the rate, the BBS, the caller's record number, real
// name and handle, security level, minutes left, ANSI, the node.
void write_drop_file(const std::wstring& folder, SOCKET caller, int node) {
    const std::string text = "2\r\n" + std::to_string(static_cast<unsigned long long>(caller)) +
                             "\r\n38400\r\nStand-in BBS 1.0\r\n7\r\nAnna Carter\r\nAC\r\n50\r\n"
                             "45\r\n1\r\n" +
                             std::to_string(node) + "\r\n";
    const std::wstring path = folder + L"\\DOOR32.SYS";
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail("cannot write DOOR32.SYS");
    DWORD written = 0;
    const bool whole =
        WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size();
    CloseHandle(file);
    if (!whole) fail("cannot write DOOR32.SYS");
}

// The door run in the node's folder with the caller's socket inherited;
// its exit code.
DWORD run_door(const std::wstring& folder, const std::wstring& program, SOCKET caller, int node) {
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(caller), HANDLE_FLAG_INHERIT,
                              HANDLE_FLAG_INHERIT))
        fail("cannot let the socket be inherited");
    std::wstring command = L"\"" + program + L"\" " + std::to_wstring(node);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.c_str(), &startup, &process))
        fail("cannot start the door");
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = failure;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: standin_bbs PORT NODE_FOLDER DOOR_PROGRAM [NODE]\n");
        return failure;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("no Winsock");
    const int node = argc > 4 ? std::atoi(argv[4]) : 1;
    SOCKET listener = listen_on(std::atoi(argv[1]));
    SOCKET caller = accept(listener, nullptr, nullptr);
    if (caller == INVALID_SOCKET) fail("no caller");
    closesocket(listener);
    const std::wstring folder = wide(argv[2]);
    write_drop_file(folder, caller, node);
    const DWORD code = run_door(folder, wide(argv[3]), caller, node);
    closesocket(caller);
    WSACleanup();
    return static_cast<int>(code);
}
