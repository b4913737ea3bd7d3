// Opening the listening socket, accepting and admitting connections within the caps.
#include "net/listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "net/descriptors.h"
#include "net/listen_option.h"
#include "net/session.h"

namespace korvane::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// Accept errors that mean "try again shortly" rather than "the listener is broken".
bool IsTemporaryAcceptError(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == asio::error::interrupted || ec == asio::error::try_again ||
         ec == asio::error::connection_reset || ec.value() == EPROTO || ec.value() == ENFILE || ec.value() == EPERM ||
         ec.value() == ETIMEDOUT || ec.value() == EHOSTUNREACH || ec.value() == ENETUNREACH;
}

}  // namespace

Listener::Listener(asio::io_context& context, ConnectionLimits& connections, NextLoop next, Serve serve,
                   std::function<void(std::string)> broken)
    : context_(context),
      connections_(connections),
      next_(std::move(next)),
      serve_(std::move(serve)),
      broken_(std::move(broken)),
      acceptor_(context) {}

Status Listener::Listen(const std::string& listenAddress) {
  listenAddress_ = listenAddress;
  const std::string prefix = "listen tcp " + listenAddress + ": ";
  const auto colon = listenAddress.rfind(':');
  if (colon == std::string::npos) return Fail(prefix + "missing port in address");
  std::string host = listenAddress.substr(0, colon);
  const std::string portText = listenAddress.substr(colon + 1);
  unsigned long port = 0;
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      (port = std::stoul(portText)) > 65535)
    return Fail(prefix + "invalid port \"" + portText + "\"");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  std::vector<tcp::endpoint> candidates;
  error_code ec;
  if (host.empty()) {
    // Every interface: dual-stack IPv6 when the machine has it, else IPv4.
    candidates.emplace_back(asio::ip::address_v6::any(), port);
    candidates.emplace_back(asio::ip::address_v4::any(), port);
  } else if (auto addr = asio::ip::make_address(host, ec); !ec) {
    candidates.emplace_back(addr, port);
  } else {
    tcp::resolver resolver(context_);
    auto results = resolver.resolve(host, portText, ec);
    if (ec) return Fail(prefix + "lookup " + host + ": " + ec.message());
    for (const auto& r : results) candidates.push_back(r.endpoint());
  }

  std::string lastError = prefix + "no address to listen on";
  for (const auto& ep : candidates) {
    tcp::acceptor acceptor(context_);
    OpenUninherited(acceptor, ep.protocol(), ec);
    if (ec) {
      lastError = prefix + "socket: " + ec.message();
      continue;
    }
    SetListenerReuse(acceptor, ec);
    if (ep.address().is_v6() && host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(ep, ec);
    if (ec) {
      lastError = prefix + "bind: " + ec.message();
      if (ec == asio::error::address_in_use || ec == asio::error::access_denied) return Fail(lastError);
      continue;
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      lastError = prefix + "listen: " + ec.message();
      if (ec == asio::error::address_in_use) return Fail(lastError);
      continue;
    }
    acceptor_ = std::move(acceptor);
    return {};
  }
  return Fail(lastError);
}

unsigned short Listener::Port() const {
  error_code ec;
  auto ep = acceptor_.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

#ifdef _WIN32
// Windows: one overlapped accept at a time. Asio waits for readiness there with a zero-byte
// receive, which a listening socket refuses, so the readiness loop below cannot be used; the
// handle is made non-inheritable right after the accept.
void Listener::Accept() {
  LoopState& loop = next_();
  acceptor_.async_accept(loop.context, [this, &loop](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) return AcceptFailed(ec);
    ClearInheritance(socket);
    Admit(std::move(socket), loop);
    Accept();
  });
}
#else
void Listener::Accept() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) return broken_("accept tcp " + listenAddress_ + ": " + ec.message());
    AcceptWaiting();
  });
}

// Takes the connections that wait, a bounded batch at a time so that this loop's own
// connections and timers still get their turn, then waits for more.
void Listener::AcceptWaiting() {
  for (int batch = 0; batch < 64; ++batch) {
    LoopState& loop = next_();
    error_code ec;
    tcp::socket socket = AcceptUninherited(acceptor_, loop.context, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) return AcceptFailed(ec);
    Admit(std::move(socket), loop);
  }
  Accept();
}
#endif

// A failed accept: a broken listener ends the server; a temporary shortage (out of descriptors
// or similar) backs off, 5 ms doubling to 1 s, instead of spinning, then accepts again.
void Listener::AcceptFailed(const error_code& ec) {
  if (!IsTemporaryAcceptError(ec)) return broken_("accept tcp " + listenAddress_ + ": " + ec.message());
  backoffMs_ = backoffMs_ == 0 ? 5 : std::min(backoffMs_ * 2, 1000);
  auto timer = std::make_shared<asio::steady_timer>(context_, std::chrono::milliseconds(backoffMs_));
  timer->async_wait([this, timer](error_code) { Accept(); });
}

// Hands an accepted connection to `loop` unless it is past a cap.
void Listener::Admit(tcp::socket socket, LoopState& loop) {
  backoffMs_ = 0;
  error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  std::optional<ConnectionSlot> slot = ec ? std::nullopt : connections_.Take(peer.address());
  if (!slot) {
    // Past a cap (or already gone): closed at once, so that it holds no descriptor.
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  serve_(std::move(socket), std::move(*slot), loop);
}

}  // namespace korvane::net
