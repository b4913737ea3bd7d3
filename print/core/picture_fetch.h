#pragma once
// Fetching a picture named by an http address. Only loopback addresses are fetched: the service
// takes jobs from web pages and must not become a way to reach other hosts.

#include "base/result.h"

#include <chrono>
#include <string>
#include <string_view>

namespace korvane::print {

struct LoopbackUrl {
  std::string host;  // numeric address to connect to ("127.0.0.1", "::1", ...)
  std::string hostHeader;
  unsigned short port = 80;
  std::string target;  // path and query
};

// Parses "http://HOST[:PORT][/PATH]" where HOST is localhost, an address in 127.0.0.0/8 or [::1];
// any other address fails with why it is not fetched.
Result<LoopbackUrl> ParseLoopbackUrl(std::string_view url);

struct FetchLimits {
  std::chrono::milliseconds timeout{3000};
  std::size_t maxBytes = 8 * 1024 * 1024;
};

// One GET, no redirects followed; status 200 only: the body. Never throws.
Result<std::string> FetchPicture(std::string_view url, const FetchLimits& limits = {});

}  // namespace korvane::print
