// Which Host names the local server answers, and the answer for the others.

#include <gtest/gtest.h>

#include "server/web_safety.h"

namespace http = boost::beast::http;
using korvane::server::IsOwnHost;

namespace {

TEST(IsOwnHost, AddressesLocalhostAndTheMachineNameOnly) {
  const struct {
    const char* host;
    bool own;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:1314", true},
      {"192.168.1.20:1314", true},  // other machines on the network reach it by address
      {"[::1]", true},
      {"[::1]:1314", true},
      {"[fe80::1]:1314", true},
      {"localhost", true},
      {"LocalHost:1314", true},
      {"localhost.", true},
      {"ward-pc", true},
      {"WARD-PC:1314", true},
      {"127.0.0.1:", true},  // an empty port is allowed by the Host syntax
      {"evil.example", false},
      {"evil.example:1314", false},
      {"127.0.0.1.evil.example", false},
      {"localhost.evil.example", false},
      {"ward-pc.evil.example", false},
      {"1.2.3", false},
      {"127.0.0.1:99999", false},
      {"127.0.0.1:13a4", false},
      {"::1", false},  // IPv6 only in brackets
      {"[::1", false},
      {"[::1]x", false},
      {"[fe80::1%25eth0]", false},
      {"", false},
      {":1314", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsOwnHost(c.host, "ward-pc"), c.own) << c.host;
  // Without a known machine name only addresses and localhost are answered.
  EXPECT_FALSE(IsOwnHost("ward-pc", ""));
  EXPECT_TRUE(IsOwnHost("localhost", ""));
  // A NUL must not end the text early for the address parsers.
  EXPECT_FALSE(IsOwnHost(std::string_view("127.0.0.1\0.evil.example", 23), "ward-pc"));
  EXPECT_FALSE(IsOwnHost(std::string_view("[::1\0.evil]", 11), "ward-pc"));
  EXPECT_FALSE(IsOwnHost("127.0.0.1 ", "ward-pc"));
}

TEST(CheckHost, OtherHostsGet421WithoutContent) {
  int reached = 0;
  auto handler = korvane::server::CheckHost(
      [&reached](const korvane::net::Request&) {
        ++reached;
        return korvane::net::MakeResponse(http::status::ok, "text/plain", "content");
      },
      "ward-pc");
  const struct {
    const char* target;
    const char* host;  // nullptr: no Host header (HTTP/1.0)
    unsigned status;
  } cases[] = {
      {"/", "127.0.0.1:1314", 200},
      {"/", "rebound.evil.example:1314", 421},
      {"http://127.0.0.1:1314/", "evil.example", 200},  // an absolute target's authority counts
      {"http://evil.example/", "127.0.0.1", 421},
      {"HTTP://EVIL.EXAMPLE/", "127.0.0.1", 421},
      {"https://evil.example/", "localhost", 421},  // whatever the scheme: the router serves its path
      {"ftp://127.0.0.1/", "evil.example", 200},
      // Any scheme's authority counts, not only http's.
      {"https://evil.example/", "127.0.0.1", 421},
      {"ftp://evil.example/", "127.0.0.1", 421},
      {"x-a.b+c://evil.example:1314/", "127.0.0.1", 421},
      {"HTTPS://127.0.0.1:1314/", "evil.example", 200},
      {"https://evil@127.0.0.1/", "127.0.0.1", 421},
      {"/", nullptr, 200},
  };
  for (const auto& c : cases) {
    korvane::net::Request req{http::verb::get, c.target, c.host ? 11 : 10};
    if (c.host) req.set(http::field::host, c.host);
    const int before = reached;
    auto res = handler(req);
    EXPECT_EQ(res.result_int(), c.status) << c.target << " " << (c.host ? c.host : "-");
    EXPECT_EQ(reached - before, c.status == 200 ? 1 : 0);
    if (c.status != 200) EXPECT_EQ(res.body().str().find("content"), std::string::npos);
  }
}

}  // namespace
