#pragma once
// The host a request names and the parts of such a name, for servers that answer only the
// names they are known by (the defence against a site that rebinds its own name to this
// machine).

#include "net/http_server.h"

#include <optional>
#include <string_view>

namespace korvane::net {

// "name[:port]" or "[v6-literal][:port]" taken apart; `port` is absent without a colon and
// empty after a bare colon, as the Host syntax allows.
struct HostParts {
  std::string_view name;  // without the brackets of an IPv6 literal
  bool bracketed = false;
  std::optional<std::string_view> port;
};

// nullopt for a host with a control character or blank (address parsers would read only up
// to a NUL: "127.0.0.1\0.evil"), an unclosed bracket, or a port that is not 0 to 65535.
std::optional<HostParts> SplitHost(std::string_view host);

// The authority of an absolute-form target ("http://127.0.0.1:1314/a", whatever the scheme),
// else the Host header; nullopt when the request names none (an HTTP/1.0 request may not).
std::optional<std::string_view> RequestedHost(const Request& request);

// ASCII letter case ignored. Not Beast's iequals: after a difference in case it reads one byte
// past the end of its operands, which overruns a name cut from the request target.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace korvane::net
