// Raw TCP, as network label printers take jobs on port 9100; the printer answers on the same
// connection.

#include "zpl/printer_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvane::print::zpl {
namespace {

using Clock = std::chrono::steady_clock;

std::string Why(int error) { return std::strerror(error); }

// Owns a connected, non-blocking socket and closes it at the end. Since send and recv never wait
// on it, each wait is a poll with a limit.
class TcpLink : public PrinterLink {
 public:
  TcpLink(int fd, std::string name, std::chrono::milliseconds timeout)
      : fd_(fd), name_(std::move(name)), timeout_(timeout) {}
  ~TcpLink() override { ::close(fd_); }

  bool TwoWay() const override { return true; }

  // Loops until the kernel has taken every byte; a partial send of 4096 out of 10000 leaves 5904
  // for the next round. Success means handed to the socket, not printed.
  Status Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      // MSG_NOSIGNAL makes a closed connection come back as EPIPE instead of a SIGPIPE, which
      // would by default end the process.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent > 0) {
        bytes.remove_prefix(std::size_t(sent));
        continue;
      }
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // A printer that takes nothing for the whole time-out has stalled (paused, out of paper).
        pollfd wait{fd_, POLLOUT, 0};
        // The time-out starts afresh at each wait, so a slow printer that keeps taking data may
        // need far longer in total.
        const int ready = ::poll(&wait, 1, int(timeout_.count()));
        if (ready == 0) return Fail(name_ + " took no data for " + std::to_string(timeout_.count() / 1000) + " s");
        if (ready < 0 && errno != EINTR) return Fail(name_ + ": " + Why(errno));
        continue;
      }
      if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) return Fail(name_ + " closed the connection");
      return Fail(name_ + ": " + Why(errno));
    }
    return {};
  }

  // An empty string means nothing came within the wait, or a signal cut it short; the caller may
  // ask again. One call returns at most 4096 bytes, and a reply may be split between calls.
  Result<std::string> Read(std::chrono::milliseconds wait) override {
    pollfd ready{fd_, POLLIN, 0};
    const int got = ::poll(&ready, 1, int(wait.count()));
    if (got < 0 && errno != EINTR) return Fail(name_ + ": " + Why(errno));
    if (got <= 0) return std::string();
    char buffer[4096];
    const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
    // The end of the stream must be an error here, as an empty string already stands for "nothing
    // yet".
    if (count == 0) return Fail(name_ + " closed the connection");
    if (count < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::string();
      if (errno == ECONNRESET) return Fail(name_ + " closed the connection");
      return Fail(name_ + ": " + Why(errno));
    }
    return std::string(buffer, std::size_t(count));
  }

  // Write keeps no bytes back, so there is nothing left to flush.
  Status Finish() override { return {}; }

 private:
  int fd_;
  std::string name_;
  std::chrono::milliseconds timeout_;
};

// Connects with the time-out on every address of the host in turn; the error of the last try.
Result<int> Connect(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(uri.port);
  if (int error = ::getaddrinfo(uri.host.c_str(), port.c_str(), &hints, &found); error != 0)
    return Fail("printer " + uri.text + ": cannot find " + uri.host + ": " + ::gai_strerror(error));
  std::string why = "no address";
  // One deadline covers all the addresses, counted after the name lookup: with 5 s, a first
  // address that fails after 3 s leaves 2 s for the rest.
  const auto deadline = Clock::now() + timeout;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Non-blocking from the start, so that connect returns EINPROGRESS instead of waiting for the
    // system's own limit.
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) {
      why = Why(errno);
      continue;
    }
    if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
      ::freeaddrinfo(found);
      return fd;
    }
    if (errno == EINPROGRESS) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd wait{fd, POLLOUT, 0};
      // A negative time-out would make poll wait forever, so an overrun deadline becomes 0.
      const int ready = ::poll(&wait, 1, int(std::max<long long>(0, left.count())));
      int error = 0;
      socklen_t length = sizeof error;
      // Writable only says that the attempt has ended; SO_ERROR tells whether it succeeded or, for
      // example, was refused.
      if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
        ::freeaddrinfo(found);
        return fd;
      }
      why =
          ready == 0 ? "no answer within " + std::to_string(timeout.count() / 1000) + " s" : Why(error ? error : errno);
    } else {
      why = Why(errno);
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return Fail("printer " + uri.text + ": cannot connect: " + why);
}

}  // namespace

Result<std::unique_ptr<PrinterLink>> OpenTcpLink(const PrinterUri& uri, std::chrono::milliseconds timeout) {
  Result<int> fd = Connect(uri, timeout);
  if (!fd) return Fail(fd.error());
  // From here the link owns the descriptor, still non-blocking as its reads and writes need.
  return std::unique_ptr<PrinterLink>(std::make_unique<TcpLink>(*fd, "printer " + uri.text, timeout));
}

}  // namespace korvane::print::zpl
