/*
 * Serves one loopback connection on its own thread. The constructor binds and listens before it
 * starts the thread, so the port is known and a client can connect at once. The destructor raises
 * over_, joins, then closes the listener.
 */
#include "fake_printer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::print::zpl::testing {

FakePrinter::FakePrinter(std::function<void(int fd, const std::atomic<bool>& over)> behave, int receiveBuffer) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0) ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener_, 1);
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  // The address was bound with port 0, so the kernel picked the port and getsockname filled it in.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, behave = std::move(behave)] {
    pollfd ready{listener_, POLLIN, 0};
    // The 50 ms steps let the thread notice over_ when no client ever connects.
    while (!over_ && ::poll(&ready, 1, 50) == 0) {
    }
    if (over_) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    behave(fd, over_);
    ::close(fd);
  });
}

FakePrinter::~FakePrinter() {
  over_ = true;
  thread_.join();
  ::close(listener_);
}

// Returns -1 for a time-out as well as for an error; `into` grows only when bytes arrive.
long ReadSome(int fd, std::string& into, int waitMs) {
  pollfd ready{fd, POLLIN, 0};
  if (::poll(&ready, 1, waitMs) <= 0) return -1;
  char buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
  if (got > 0) into.append(buffer, std::size_t(got));
  return long(got);
}

}  // namespace korvane::print::zpl::testing
