#pragma once
// HTTP dates ("Mon, 02 Jan 2006 15:04:05 GMT"), always UTC.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::net {

std::string FormatHttpDate(std::time_t t);
// Accepts the three forms HTTP/1.1 allows: IMF-fixdate, RFC 850 and asctime.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace korvane::net
