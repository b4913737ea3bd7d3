#pragma once
// What keeps other web sites away from the local server: it answers only the Host names that
// are the machine's own (so a site that rebinds its DNS name to this machine gets nothing), and
// every answer forbids reading by other sites' pages and framing by other origins.

#include <string>
#include <string_view>

#include "net/http_server.h"

namespace korvane::server {

// A Host value this server answers: an IPv4 or bracketed IPv6 literal, "localhost" or
// `machineName` (letter case and one trailing dot ignored), each with or without a port.
bool IsOwnHost(std::string_view host, std::string_view machineName);

// Answers 421 without content when the request names a host other than the machine's own (the
// authority of an absolute target counts, else the Host header); otherwise hands it to `inner`.
net::Handler CheckHost(net::Handler inner, std::string machineName);

// The headers every answer carries (a net::ResponseHook).
void AddSafetyHeaders(const net::Request* request, net::Response& response);

}  // namespace korvane::server
