#include "server/web_safety.h"

#include <algorithm>

#include <boost/asio/ip/address.hpp>

#include "net/host_name.h"
#include "server/file_server.h"

namespace korvane::server {
namespace http = boost::beast::http;

bool IsOwnHost(std::string_view host, std::string_view machineName) {
  const std::optional<net::HostParts> parts = net::SplitHost(host);
  if (!parts) return false;
  boost::system::error_code ec;
  if (parts->bracketed) {
    // Zone indices ("fe80::1%25eth0") name an interface, not this machine as others see it.
    if (parts->name.find('%') != std::string_view::npos) return false;
    boost::asio::ip::make_address_v6(std::string(parts->name), ec);
    return !ec;
  }
  std::string_view name = parts->name;
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty()) return false;
  // Four dotted parts only: some system parsers also take the legacy short forms ("1.2.3").
  if (std::count(name.begin(), name.end(), '.') == 3) {
    boost::asio::ip::make_address_v4(std::string(name), ec);
    if (!ec) return true;
  }
  if (net::EqualsIgnoringCase(name, "localhost")) return true;
  if (!machineName.empty() && machineName.back() == '.') machineName.remove_suffix(1);
  return !machineName.empty() && net::EqualsIgnoringCase(name, machineName);
}

net::Handler CheckHost(net::Handler inner, std::string machineName) {
  return [inner = std::move(inner), machineName = std::move(machineName)](const net::Request& req) {
    // HTTP/1.1 requests without exactly one Host never get here; an HTTP/1.0 request may have
    // none, and no browser sends such a request.
    const std::optional<std::string_view> host = net::RequestedHost(req);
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
