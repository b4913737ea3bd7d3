#pragma once
// Caps on open connections, in all and per client, so that one client cannot take every
// connection the server may hold. Thread-safe: connections open on the accepting thread and
// close on the threads that serve them.

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace korvane::net {

class ConnectionLimits;

// One connection's place in the count, given back when the slot is destroyed.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&&) = delete;
  ~ConnectionSlot();

 private:
  friend class ConnectionLimits;
  ConnectionSlot(ConnectionLimits* owner, std::string client) : owner_(owner), client_(std::move(client)) {}
  ConnectionLimits* owner_;
  std::string client_;
};

class ConnectionLimits {
 public:
  ConnectionLimits(std::size_t total, std::size_t perClient) : total_(total), perClient_(perClient) {}
  // A slot for a new connection from `client`; nullopt when either cap is reached.
  std::optional<ConnectionSlot> Take(const boost::asio::ip::address& client);
  std::size_t open() const;
  std::size_t total() const { return total_; }
  std::size_t perClient() const { return perClient_; }

  // Who counts as one client: an IPv4 address, or the /64 network of an IPv6 address (one
  // host usually holds a whole /64).
  static std::string ClientKey(const boost::asio::ip::address& address);

 private:
  friend class ConnectionSlot;
  void Give(const std::string& client);

  const std::size_t total_, perClient_;
  mutable std::mutex mu_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> perClientOpen_;
};

}  // namespace korvane::net
