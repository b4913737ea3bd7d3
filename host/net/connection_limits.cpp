/*
 * Counts open connections under one mutex, in all and per client key. Take raises both counts and
 * hands out a slot; the slot's destructor calls Give, which lowers them again. A slot points back
 * at its ConnectionLimits, which therefore has to outlive it.
 */
#include "net/connection_limits.h"

#include <utility>

namespace korvane::net {

// The source loses its owner, so only the new slot gives the place back.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), client_(std::move(other.client_)) {}

ConnectionSlot::~ConnectionSlot() {
  if (owner_) owner_->Give(client_);
}

std::string ConnectionLimits::ClientKey(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::string key = "4";
    key.append(bytes.begin(), bytes.end());
    return key;
  }
  const auto v6 = address.to_v6();
  // Mapped addresses share their first eight bytes, all zero, so without this step the IPv4
  // clients arriving as ::ffff:a.b.c.d would together count as one.
  if (v6.is_v4_mapped()) return ClientKey(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  const auto bytes = v6.to_bytes();
  std::string key = "6";
  key.append(bytes.begin(), bytes.begin() + 8);  // the /64
  return key;
}

std::optional<ConnectionSlot> ConnectionLimits::Take(const boost::asio::ip::address& client) {
  std::string key = ClientKey(client);
  std::lock_guard lock(mu_);
  if (open_ >= total_) return std::nullopt;
  std::size_t& mine = perClientOpen_[key];
  if (mine >= perClient_) return std::nullopt;
  ++mine;
  ++open_;
  return ConnectionSlot(this, std::move(key));
}

void ConnectionLimits::Give(const std::string& client) {
  std::lock_guard lock(mu_);
  --open_;
  auto it = perClientOpen_.find(client);
  if (it != perClientOpen_.end() && --it->second == 0) perClientOpen_.erase(it);
}

std::size_t ConnectionLimits::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

}  // namespace korvane::net
