/*
 * Decides which web origins and which Host values are accepted. Configured and incoming origins
 * both pass through NormalizeOrigin, so Allows can compare plain strings. IsServiceHost is
 * separate and keeps no state: it asks whether a host names this machine's loopback at the given
 * port.
 */
#include "core/origin_policy.h"

#include "net/host_name.h"

#include <boost/asio/ip/address_v6.hpp>

#include <algorithm>
#include <cctype>
#include <string>

namespace korvane::print {

std::optional<std::string> NormalizeOrigin(std::string_view origin) {
  std::string text(origin);
  if (!text.empty() && text.back() == '/') text.pop_back();
  auto scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0 || scheme + 3 >= text.size()) return std::nullopt;
  if (text.find_first_of("/?#@ ", scheme + 3) != std::string::npos) return std::nullopt;
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool IsServiceHost(std::string_view host, unsigned port) {
  const std::optional<net::HostParts> parts = net::SplitHost(host);
  if (!parts) return false;
  // A missing or empty port counts as 80, so plain "localhost" matches only when the service's
  // port is 80.
  const unsigned named = parts->port && !parts->port->empty() ? unsigned(std::stoul(std::string(*parts->port))) : 80;
  if (named != port) return false;
  if (parts->bracketed) {
    // A zone suffix is refused before parsing, since the address parser would accept one.
    if (parts->name.find('%') != std::string_view::npos) return false;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address_v6(std::string(parts->name), ec);
    return !ec && address.is_loopback();
  }
  std::string_view name = parts->name;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return name == "127.0.0.1" || net::EqualsIgnoringCase(name, "localhost");
}

// The defaults are taken as they stand, so they must already be in normalized form to match.
// Malformed extras and duplicates are dropped silently.
OriginPolicy::OriginPolicy(const std::vector<std::string>& extraOrigins) : origins_(kDefaultOrigins) {
  for (const auto& origin : extraOrigins) {
    auto normalized = NormalizeOrigin(origin);
    if (normalized && std::find(origins_.begin(), origins_.end(), *normalized) == origins_.end())
      origins_.push_back(*std::move(normalized));
  }
}

bool OriginPolicy::Allows(std::string_view origin) const {
  // A request's Origin never has a trailing slash or path; anything else is not an origin.
  if (origin.empty() || origin.back() == '/') return false;
  auto normalized = NormalizeOrigin(origin);
  return normalized && std::find(origins_.begin(), origins_.end(), *normalized) != origins_.end();
}

}  // namespace korvane::print
