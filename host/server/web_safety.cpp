#include "server/web_safety.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "server/file_server.h"

namespace korvane::server {
namespace http = boost::beast::http;

namespace {

bool IsPort(std::string_view text) {
  // "host:" with an empty port is allowed by the Host syntax.
  if (text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  return text.empty() || std::stoul(std::string(text)) <= 65535;
}

// ASCII letter case ignored. Not Beast's iequals: after a difference in case it reads one byte
// past the end of its operands, which overruns a name cut from the request target.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// The authority of an absolute-form target ("http://127.0.0.1:1314/a", whatever the scheme:
// "https://", "ftp://" ... name a host just the same), or nullopt for any other form.
std::optional<std::string_view> TargetAuthority(std::string_view target) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto colon = target.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(target[0])) return std::nullopt;
  for (const char c : target.substr(0, colon))
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
  target.remove_prefix(colon + 1);
  if (target.substr(0, 2) != "//") return std::nullopt;
  target.remove_prefix(2);
  return target.substr(0, target.find_first_of("/?#"));
}

}  // namespace

bool IsOwnHost(std::string_view host, std::string_view machineName) {
  // The address parsers below read C strings: a NUL would end the text they check early
  // ("127.0.0.1\0.evil"). No control character or blank belongs in a host anyway.
  if (std::any_of(host.begin(), host.end(), [](unsigned char c) { return c <= ' ' || c == 0x7f; })) return false;
  boost::system::error_code ec;
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !IsPort(after.substr(1)))) return false;
    const std::string literal(host.substr(1, close - 1));
    // Zone indices ("fe80::1%25eth0") name an interface, not this machine as others see it.
    if (literal.find('%') != std::string::npos) return false;
    boost::asio::ip::make_address_v6(literal, ec);
    return !ec;
  }
  std::string_view name = host;
  if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    if (!IsPort(host.substr(colon + 1))) return false;
    name = host.substr(0, colon);
  }
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  // Four dotted parts only: some system parsers also take the legacy short forms ("1.2.3").
  if (std::count(name.begin(), name.end(), '.') == 3) {
    boost::asio::ip::make_address_v4(std::string(name), ec);
    if (!ec) return true;
  }
  if (EqualsIgnoringCase(name, "localhost")) return true;
  if (!machineName.empty() && machineName.back() == '.') machineName.remove_suffix(1);
  return !machineName.empty() && EqualsIgnoringCase(name, machineName);
}

net::Handler CheckHost(net::Handler inner, std::string machineName) {
  return [inner = std::move(inner), machineName = std::move(machineName)](const net::Request& req) {
    const std::string_view target(req.target().data(), req.target().size());
    std::optional<std::string_view> host = TargetAuthority(target);
    if (!host) {
      // HTTP/1.1 requests without exactly one Host never get here; an HTTP/1.0 request may
      // have none, and no browser sends such a request.
      if (auto it = req.find(http::field::host); it != req.end())
        host = std::string_view(it->value().data(), it->value().size());
    }
    if (host && !IsOwnHost(*host, machineName)) return ErrorResponse(421, "421 Misdirected Request");
    return inner(req);
  };
}

void AddSafetyHeaders(const net::Request*, net::Response& response) {
  response.set("Cross-Origin-Resource-Policy", "same-origin");
  response.set(http::field::x_frame_options, "SAMEORIGIN");
  response.set("Content-Security-Policy", "frame-ancestors 'self'");
  response.set("X-Content-Type-Options", "nosniff");
}

}  // namespace korvane::server
