/*
 * Does the same as the POSIX listener with Winsock: a loopback socket on a system-chosen port that
 * listens and never accepts.
 */
#include <winsock2.h>

#include <stdexcept>

#include "support/silent_listener.hpp"

namespace vindora::test_support {

SilentListener::SilentListener() {
    WSADATA data;
    // Each constructor that succeeds holds one WSAStartup, which its destructor balances with
    // WSACleanup. A failed construction cleans up before throwing, because no destructor will run
    // for it.
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("cannot start Winsock");
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s != INVALID_SOCKET) closesocket(s);
        WSACleanup();
        throw std::runtime_error("cannot listen");
    }
    socket_ = static_cast<std::intptr_t>(s);
    port_ = ntohs(a.sin_port);
}

SilentListener::~SilentListener() {
    closesocket(static_cast<SOCKET>(socket_));
    WSACleanup();
}

}  // namespace vindora::test_support
