// The Host and absolute-target authority check: which names the local server answers. A name
// it accepts must be one no other site can rebind to this machine: an address literal,
// "localhost" or the machine's own name.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/web_safety.h"

namespace {

namespace http = boost::beast::http;
using korvane::server::CheckHost;
using korvane::server::IsOwnHost;

constexpr std::string_view kMachine = "printer-pc";

void Require(bool ok) {
  if (!ok) std::abort();
}

std::string Lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The name part of an accepted, unbracketed Host value: without its port and one trailing dot.
std::string NamePart(std::string_view host) {
  std::string_view name = host.substr(0, host.find(':'));
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return Lower(name);
}

void CheckName(std::string_view host) {
  const bool own = IsOwnHost(host, kMachine);
  Require(IsOwnHost(Lower(host), kMachine) == own);
  if (!own) {
    Require(!IsOwnHost(host, ""));
    return;
  }
  Require(host.find_first_not_of("0123456789abcdefABCDEF.:[]-_"
                                 "ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ") == std::string_view::npos);
  const bool bracketed = host.front() == '[';
  if (!bracketed) {
    const std::string name = NamePart(host);
    // A DNS name (a letter in it) is ours only when it is one of the two names we know.
    if (std::any_of(name.begin(), name.end(), [](unsigned char c) { return std::isalpha(c); }))
      Require(name == "localhost" || name == kMachine);
    if (name == kMachine) Require(!IsOwnHost(host, "other-pc"));
  }
  const bool hasPort = bracketed ? host.back() != ']' : host.find(':') != std::string_view::npos;
  if (!hasPort) {
    Require(IsOwnHost(std::string(host) + ":1314", kMachine));
    Require(IsOwnHost(std::string(host) + ":", kMachine));
    Require(!IsOwnHost(std::string(host) + ":65536", kMachine));
    Require(!IsOwnHost(std::string(host) + ":1314x", kMachine));
  }
}

// The authority of an absolute-form target ("scheme://authority/path"), as the router reads it.
// A scheme is a letter, then letters, digits, "+", "-" or ".".
std::optional<std::string_view> Authority(std::string_view target) {
  const auto sep = target.find("://");
  if (sep == std::string_view::npos || sep == 0 || !std::isalpha(static_cast<unsigned char>(target[0])))
    return std::nullopt;
  for (const char c : target.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  const std::string_view rest = target.substr(sep + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

void CheckRequest(std::string_view target, const std::string* host) {
  korvane::net::Request req{http::verb::get, target, 11};
  if (host) req.set(http::field::host, *host);
  bool reached = false;
  auto handler = CheckHost(
      [&reached](const korvane::net::Request&) {
        reached = true;
        return korvane::net::Response{http::status::ok, 11};
      },
      std::string(kMachine));
  const auto res = handler(req);
  Require(reached == (res.result() != http::status::misdirected_request));
  if (auto authority = Authority(target)) {
    // Any scheme: the router serves an absolute target's path whatever its scheme says.
    Require(reached == IsOwnHost(*authority, kMachine));
  } else if (host) {
    // As the request holds it (the field keeps no blanks around its value).
    Require(reached == IsOwnHost(req[http::field::host], kMachine));
  } else {
    Require(reached);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string host = in.ConsumeRandomLengthString(300);
  const bool withHost = in.ConsumeBool();
  const std::string target = in.ConsumeRemainingBytesAsString();
  CheckName(host);
  if (auto authority = Authority(target)) CheckName(*authority);
  CheckRequest(target, withHost ? &host : nullptr);
  return 0;
}
