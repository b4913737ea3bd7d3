#pragma once
// Caps on open connections, in all and per client, so that one client cannot take every
// connection the server may hold. Thread-safe: connections open on the accepting thread and
// close on the threads that serve them.
//
// A connection that waits idle for a request holds its place only until someone needs it: a new
// connection past a cap takes the place of the client's (or, past the total, anyone's) longest
// idle one, which is closed. So idle connections, however many, never lock a client out.

#include <boost/asio/ip/address.hpp>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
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

  // The connection waits for a request: a connection past a cap may take its place, and then
  // calls `close` (on the accepting thread; it must only hand the closing to the connection's
  // own thread).
  void Idle(std::function<void()> close);
  // The connection is at work again (a request has begun): it keeps its place.
  void Busy();

 private:
  friend class ConnectionLimits;
  struct Entry;
  ConnectionSlot(ConnectionLimits* owner, std::shared_ptr<Entry> entry) : owner_(owner), entry_(std::move(entry)) {}
  ConnectionLimits* owner_;
  std::shared_ptr<Entry> entry_;
};

class ConnectionLimits {
 public:
  ConnectionLimits(std::size_t total, std::size_t perClient) : total_(total), perClient_(perClient) {}
  // A slot for a new connection from `client`; nullopt when a cap is reached and no idle
  // connection can give up its place.
  std::optional<ConnectionSlot> Take(const boost::asio::ip::address& client);
  std::size_t open() const;
  // Of them, the connections waiting for a request.
  std::size_t idle() const;
  std::size_t total() const { return total_; }
  std::size_t perClient() const { return perClient_; }

  // Who counts as one client: an IPv4 address, or the /64 network of an IPv6 address (one
  // host usually holds a whole /64).
  static std::string ClientKey(const boost::asio::ip::address& address);

 private:
  friend class ConnectionSlot;
  void Give(ConnectionSlot::Entry& entry);
  void SetIdle(ConnectionSlot::Entry& entry, std::function<void()> close);
  void SetBusy(ConnectionSlot::Entry& entry);
  // Under the lock: the longest idle connection of `client` (any client when empty), taken out
  // of the count; null when none waits.
  ConnectionSlot::Entry* Evict(const std::string& client);
  void Uncount(ConnectionSlot::Entry& entry);

  const std::size_t total_, perClient_;
  mutable std::mutex mu_;
  std::size_t open_ = 0;
  std::map<std::string, std::size_t> perClientOpen_;
  std::list<ConnectionSlot::Entry*> idle_;  // longest idle first
};

}  // namespace korvane::net
