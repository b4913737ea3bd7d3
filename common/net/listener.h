#pragma once
// The HTTP server's listening socket (internal to it): opening it on an address, accepting
// connections in bounded batches, backing off when descriptors run short, and admitting each
// connection within the caps in all and per client before handing it to a serving loop.

#include "base/result.h"
#include "net/connection_limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <string>

namespace korvane::net {

struct LoopState;

class Listener {
 public:
  // `next` picks the serving loop of the next connection, `serve` starts a session for an
  // admitted connection on it; `broken` hears why the listener can accept no more.
  using Serve = std::function<void(boost::asio::ip::tcp::socket, ConnectionSlot, LoopState&)>;
  using NextLoop = std::function<LoopState&()>;
  Listener(boost::asio::io_context& context, ConnectionLimits& connections, NextLoop next, Serve serve,
           std::function<void(std::string)> broken);

  // ":1314" (every interface), "127.0.0.1:888", "[::1]:0", "localhost:8080".
  Status Listen(const std::string& listenAddress);
  unsigned short Port() const;
  bool listening() const { return acceptor_.is_open(); }
  const std::string& address() const { return listenAddress_; }
  // Accepts from now on, on the listener's own context.
  void Accept();

 private:
#ifndef _WIN32
  void AcceptWaiting();
#endif
  void AcceptFailed(const boost::system::error_code& ec);
  void Admit(boost::asio::ip::tcp::socket socket, LoopState& loop);

  boost::asio::io_context& context_;
  ConnectionLimits& connections_;
  NextLoop next_;
  Serve serve_;
  std::function<void(std::string)> broken_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string listenAddress_;
  int backoffMs_ = 0;
};

}  // namespace korvane::net
