// A connected pair of loopback TCP sockets, as a Windows BBS holds its
// caller's connection: the door's end and the caller's. Winsock is started
// for the pair's life.
#pragma once

// Winsock's header comes before the rest of Windows'.
#include <winsock2.h>

namespace testwin {

struct Loopback {
    SOCKET door = INVALID_SOCKET;
    SOCKET caller = INVALID_SOCKET;

    Loopback() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        auto* at = reinterpret_cast<sockaddr*>(&address);
        if (bind(listener, at, sizeof address) == 0 && getsockname(listener, at, &size) == 0 &&
            listen(listener, 1) == 0) {
            caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (connect(caller, at, sizeof address) == 0) door = accept(listener, nullptr, nullptr);
        }
        closesocket(listener);
    }
    ~Loopback() {
        close_caller();
        if (door != INVALID_SOCKET) closesocket(door);
        WSACleanup();
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    bool connected() const { return door != INVALID_SOCKET && caller != INVALID_SOCKET; }
    // The caller hangs up.
    void close_caller() {
        if (caller == INVALID_SOCKET) return;
        shutdown(caller, SD_BOTH);
        closesocket(caller);
        caller = INVALID_SOCKET;
    }
};

}  // namespace testwin
