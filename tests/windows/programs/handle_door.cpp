// A door of the tests that does only what a DOOR32 door does with its
// line: it reads DOOR32.SYS in its folder, takes the socket handle of line
// 2 and talks to the caller on it. It sends "door N ARG: handle H\r\n"
// (N the node of the drop file, ARG its first argument), then echoes what
// the caller sends back as "got TEXT\r\n" up to the caller's Enter, and
// ends with exit code 7. On real Windows the inherited handle is a socket
// as it stands; under Wine Winsock refuses it (WSAENOTSOCK), and a socket
// duplicated from it into this process serves instead.
#include <winsock2.h>  // with windows.h, in the order Winsock 2 needs

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "handle_door: %s (socket error %d)\n", what, WSAGetLastError());
    std::exit(100);
}

std::vector<std::string> drop_file_lines() {
    std::ifstream file("DOOR32.SYS", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The handle as a socket this process can use.
SOCKET usable(SOCKET handed) {
    int type = 0;
    int size = sizeof type;
    if (getsockopt(handed, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0)
        return handed;
    if (WSAGetLastError() != WSAENOTSOCK) fail("the handle is no socket");
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(handed, GetCurrentProcessId(), &info) != 0) fail("cannot duplicate");
    SOCKET own =
        WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, 0);
    if (own == INVALID_SOCKET) fail("cannot open the duplicate");
    return own;
}

void send_text(SOCKET s, const std::string& text) {
    if (send(s, text.data(), static_cast<int>(text.size()), 0) != static_cast<int>(text.size()))
        fail("send");
}

}  // namespace

int main(int argc, char** argv) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) fail("no Winsock");
    const std::vector<std::string> lines = drop_file_lines();
    if (lines.size() < 11 || lines[0] != "2") fail("not a telnet DOOR32.SYS");
    const SOCKET handed = static_cast<SOCKET>(std::strtoull(lines[1].c_str(), nullptr, 10));
    const SOCKET line = usable(handed);
    send_text(line, "door " + lines[10] + " " + (argc > 1 ? argv[1] : "") + ": handle " + lines[1] +
                        "\r\n");
    std::string typed;
    char byte = 0;
    while (recv(line, &byte, 1, 0) == 1 && byte != '\r') typed += byte;
    send_text(line, "got " + typed + "\r\n");
    shutdown(line, SD_SEND);
    closesocket(line);
    WSACleanup();
    return 7;
}
