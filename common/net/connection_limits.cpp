/*
 * Counts open connections in total and per client key, and at a cap lets a new one displace the
 * longest idle one. Take counts the connection and returns its slot; the slot passes Idle, Busy
 * and its own destruction back to the limits object, which updates the counts and the idle list
 * under one mutex. Slots keep a raw pointer to that object, so it must outlive them.
 */
#include "net/connection_limits.h"

#include <utility>

namespace korvane::net {

// The idle list points to entries without owning them, so an entry must leave the list before its
// slot frees it. idlePosition is valid only while idle is true.
struct ConnectionSlot::Entry {
  std::string client;
  bool counted = true;  // false once another connection has taken its place
  bool idle = false;
  std::list<Entry*>::iterator idlePosition;
  std::function<void()> close;
};

// Clearing the other owner keeps the moved-from slot from giving the same place back twice.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), entry_(std::move(other.entry_)) {}

ConnectionSlot::~ConnectionSlot() {
  if (owner_) owner_->Give(*entry_);
}

void ConnectionSlot::Idle(std::function<void()> close) {
  if (owner_) owner_->SetIdle(*entry_, std::move(close));
}

void ConnectionSlot::Busy() {
  if (owner_) owner_->SetBusy(*entry_);
}

std::string ConnectionLimits::ClientKey(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::string key = "4";
    key.append(bytes.begin(), bytes.end());
    return key;
  }
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return ClientKey(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  const auto bytes = v6.to_bytes();
  std::string key = "6";
  key.append(bytes.begin(), bytes.begin() + 8);  // the /64
  return key;
}

std::optional<ConnectionSlot> ConnectionLimits::Take(const boost::asio::ip::address& client) {
  auto entry = std::make_shared<ConnectionSlot::Entry>();
  entry->client = ClientKey(client);
  std::function<void()> closeEvicted;
  {
    std::lock_guard lock(mu_);
    auto mine = perClientOpen_.find(entry->client);
    const bool clientFull = mine != perClientOpen_.end() && mine->second >= perClient_;
    if (clientFull || open_ >= total_) {
      // A client at its own cap can displace only its own idle connection, which also lowers the
      // total by one; an empty key lets any client's be chosen.
      ConnectionSlot::Entry* evicted = Evict(clientFull ? entry->client : std::string());
      if (!evicted) return std::nullopt;
      closeEvicted = std::move(evicted->close);
    }
    ++perClientOpen_[entry->client];
    ++open_;
  }
  // Called after the lock is released, since a callback that reached this object again would block
  // on the mutex its own thread holds.
  if (closeEvicted) closeEvicted();
  return ConnectionSlot(this, std::move(entry));
}

ConnectionSlot::Entry* ConnectionLimits::Evict(const std::string& client) {
  for (auto it = idle_.begin(); it != idle_.end(); ++it) {
    ConnectionSlot::Entry* entry = *it;
    if (!client.empty() && entry->client != client) continue;
    idle_.erase(it);
    entry->idle = false;
    Uncount(*entry);
    return entry;
  }
  return nullptr;
}

void ConnectionLimits::Uncount(ConnectionSlot::Entry& entry) {
  // An evicted connection was uncounted when it lost its place, so the later destruction of its
  // slot must not lower the counts again.
  if (!entry.counted) return;
  entry.counted = false;
  --open_;
  auto it = perClientOpen_.find(entry.client);
  if (it != perClientOpen_.end() && --it->second == 0) perClientOpen_.erase(it);
}

void ConnectionLimits::SetIdle(ConnectionSlot::Entry& entry, std::function<void()> close) {
  std::lock_guard lock(mu_);
  if (!entry.counted) return;  // already given up its place: it is being closed
  // A repeated call moves the connection to the end of the list, so its idle time counts afresh.
  if (entry.idle) idle_.erase(entry.idlePosition);
  entry.close = std::move(close);
  entry.idle = true;
  entry.idlePosition = idle_.insert(idle_.end(), &entry);
}

void ConnectionLimits::SetBusy(ConnectionSlot::Entry& entry) {
  std::lock_guard lock(mu_);
  // Also covers an evicted connection: it is no longer idle, and becoming busy does not win its
  // place back.
  if (!entry.idle) return;
  idle_.erase(entry.idlePosition);
  entry.idle = false;
  entry.close = nullptr;
}

void ConnectionLimits::Give(ConnectionSlot::Entry& entry) {
  std::lock_guard lock(mu_);
  if (entry.idle) idle_.erase(entry.idlePosition);
  entry.idle = false;
  Uncount(entry);
}

std::size_t ConnectionLimits::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t ConnectionLimits::idle() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

}  // namespace korvane::net
