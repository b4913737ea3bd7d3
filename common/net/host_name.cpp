// Taking the host a request names apart.
#include "net/host_name.h"

#include <algorithm>

namespace korvane::net {
namespace {

bool IsPort(std::string_view text) {
  // "host:" with an empty port is allowed by the Host syntax.
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  // At most five digits reach std::stoul, so it cannot go out of range, and empty text, on which
  // it would throw, is settled before it. "65535" passes, "65536" does not.
  return text.empty() || std::stoul(std::string(text)) <= 65535;
}

// The authority of an absolute-form target, or nullopt for any other form.
std::optional<std::string_view> TargetAuthority(std::string_view target) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto colon = target.find(':');
  // A scheme starts with a letter, so "/a:b" ends here. "localhost:80" passes as a scheme and is
  // turned away below for want of "//".
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(target[0])) return std::nullopt;
  for (const char c : target.substr(0, colon))
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  target.remove_prefix(colon + 1);
  if (target.substr(0, 2) != "//") return std::nullopt;
  target.remove_prefix(2);
  return target.substr(0, target.find_first_of("/?#"));
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  // Sizes are compared first because std::equal takes its length from `a` alone and would read
  // past a shorter `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The parts are views into `host`, whose characters must outlive them.
std::optional<HostParts> SplitHost(std::string_view host) {
  if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return std::nullopt;
  HostParts parts;
  std::string_view after;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    parts.name = host.substr(1, close - 1);
    parts.bracketed = true;
    after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
  } else {
    // An IPv6 literal without brackets is refused: "::1" splits at its first colon into an empty
    // name and the port ":1", which IsPort rejects.
    const auto colon = host.find(':');
    parts.name = host.substr(0, colon);
    if (colon != std::string_view::npos) after = host.substr(colon);
  }
  if (!after.empty()) {
    parts.port = after.substr(1);
    if (!IsPort(*parts.port)) return std::nullopt;
  }
  return parts;
}

std::optional<std::string_view> RequestedHost(const Request& request) {
  const std::string_view target(request.target().data(), request.target().size());
  if (auto authority = TargetAuthority(target)) return authority;
  if (auto it = request.find(boost::beast::http::field::host); it != request.end())
    return std::string_view(it->value().data(), it->value().size());
  return std::nullopt;
}

}  // namespace korvane::net
