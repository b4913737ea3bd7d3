#pragma once
// The few BSD socket calls the raw test client uses, on Linux and on Windows (Winsock).

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>

using ssize_t = std::ptrdiff_t;
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0  // Winsock raises no signal on a closed peer
#endif

inline int poll(pollfd* fds, unsigned long n, int timeout) { return ::WSAPoll(fds, n, timeout); }

namespace korvane::testing {
inline const bool kWinsockReady = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
inline int CloseSocket(int fd) { return ::closesocket(static_cast<SOCKET>(fd)); }
inline constexpr int kSocketCloexec = 0;  // Winsock handles are not inherited by default
}  // namespace korvane::testing
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::testing {
inline int CloseSocket(int fd) { return ::close(fd); }
inline constexpr int kSocketCloexec = SOCK_CLOEXEC;
}  // namespace korvane::testing
#endif
