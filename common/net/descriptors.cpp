#include "net/descriptors.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#endif

#include <limits>

namespace korvane::net {

using tcp = boost::asio::ip::tcp;
using boost::system::error_code;

#ifdef _WIN32

// Windows has no per-process open-files limit, and a socket is inherited only when its handle
// is marked inheritable, which the flag below clears.

std::uint64_t RaiseOpenFileLimit() { return 0; }
std::uint64_t OpenFileLimit() { return 0; }

namespace {
void ClearInherit(tcp::socket::native_handle_type handle) {
  // Asio's IOCP handle type wraps the SOCKET; a SOCKET is a kernel handle.
  ::SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(handle)), HANDLE_FLAG_INHERIT, 0);
}
}  // namespace

void OpenUninherited(tcp::acceptor& acceptor, const tcp& protocol, error_code& ec) {
  acceptor.open(protocol, ec);
  if (ec) return;
  ClearInherit(acceptor.native_handle());
}

void ClearInheritance(tcp::socket& socket) { ClearInherit(socket.native_handle()); }

#else

namespace {
std::uint64_t LimitValue(rlim_t value) {
  return value == RLIM_INFINITY ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(value);
}

error_code LastError() { return error_code(errno, boost::asio::error::get_system_category()); }
}  // namespace

std::uint64_t RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // An unlimited hard limit cannot be taken literally on every kernel; the old soft limit stays then.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return LimitValue(limit.rlim_cur);
}

std::uint64_t OpenFileLimit() {
  rlimit limit{};
  return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? LimitValue(limit.rlim_cur) : 0;
}

// Close-on-exec from the very call that creates the descriptor where the system allows it, so
// that no fork in another thread can slip in between.
void OpenUninherited(tcp::acceptor& acceptor, const tcp& protocol, error_code& ec) {
#ifdef SOCK_CLOEXEC
  const int fd = ::socket(protocol.family(), SOCK_STREAM | SOCK_CLOEXEC, protocol.protocol());
#else
  const int fd = ::socket(protocol.family(), SOCK_STREAM, protocol.protocol());
  if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  if (fd < 0) {
    ec = LastError();
    return;
  }
  acceptor.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  acceptor.non_blocking(true, ec);
}

tcp::socket AcceptUninherited(tcp::acceptor& acceptor, boost::asio::io_context& context, error_code& ec) {
  tcp::socket socket(context);
  const tcp protocol = acceptor.local_endpoint(ec).protocol();
  if (ec) return socket;
  int fd;
  do {
#if defined(__linux__)
    fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
#else
    fd = ::accept(acceptor.native_handle(), nullptr, nullptr);
    if (fd >= 0) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
#endif
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    ec = LastError();
    return socket;
  }
  socket.assign(protocol, fd, ec);
  if (ec) ::close(fd);
  return socket;
}

#endif

}  // namespace korvane::net
