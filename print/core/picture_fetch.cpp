#include "core/picture_fetch.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace korvane::print {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The request target from a parsed path and query: bytes that may not stand in a request line
// as they are (spaces, non-ASCII) are percent-encoded, so nothing of the address can end the
// request line or add to the request.
std::string EncodeTarget(std::string_view pathAndQuery) {
  static constexpr std::string_view kKept = "-._~!$&'()*+,;=:@/?%";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : pathAndQuery) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || kKept.find(c) != std::string_view::npos) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

bool IsLoopbackAddress(std::string_view host) {
  boost::system::error_code ec;
  auto address = asio::ip::make_address(std::string(host), ec);
  return !ec && address.is_loopback();
}

}  // namespace

Result<LoopbackUrl> ParseLoopbackUrl(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() < scheme.size() || !std::equal(scheme.begin(), scheme.end(), url.begin(), [](char a, char b) {
        return a == std::tolower(static_cast<unsigned char>(b));
      })) {
    return Fail("only http addresses are fetched");
  }
  url.remove_prefix(scheme.size());
  // A control character (CR LF above all) has no place in an address; copied into the request it
  // would end the request line and let a job write any bytes to a local service.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    return Fail("addresses with control characters are not fetched");
  }
  std::size_t pathStart = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, pathStart);
  std::string_view rest = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  if (authority.find('@') != std::string_view::npos) {
    return Fail("addresses with user information are not fetched");
  }

  LoopbackUrl parsed;
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      return Fail("malformed address");
    }
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return Fail("malformed address");
      }
      port = after.substr(1);
    }
  } else if (std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }

  std::string lowerHost;
  for (char c : host) lowerHost.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lowerHost == "localhost") {
    parsed.host = "127.0.0.1";  // no name lookup: a rebound name must not lead elsewhere
  } else if (IsLoopbackAddress(lowerHost)) {
    parsed.host = lowerHost;
  } else {
    return Fail("only loopback addresses (127.0.0.0/8, localhost, [::1]) are fetched");
  }
  if (!port.empty()) {
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return Fail("malformed port");
    }
    parsed.port = static_cast<unsigned short>(value);
  }
  // The request is built from the parsed parts, never from the address's own text.
  const bool v6 = parsed.host.find(':') != std::string::npos;
  parsed.hostHeader = (v6 ? "[" + parsed.host + "]" : parsed.host) + ":" + std::to_string(parsed.port);
  std::string target = EncodeTarget(rest.substr(0, rest.find('#')));
  if (target.empty() || target.front() != '/') target.insert(target.begin(), '/');
  parsed.target = std::move(target);
  return parsed;
}

Result<std::string> FetchPicture(std::string_view url, const FetchLimits& limits) {
  auto parsed = ParseLoopbackUrl(url);
  if (!parsed) return Fail(parsed.error());
  try {
    asio::io_context io;
    beast::tcp_stream stream(io);
    asio::ip::tcp::endpoint endpoint(asio::ip::make_address(parsed->host), parsed->port);
    stream.expires_after(limits.timeout);
    boost::system::error_code ec;
    bool done = false;
    // Asynchronous operations so that the stream's deadline bounds connect, write and read.
    stream.async_connect(endpoint, [&](boost::system::error_code e) {
      ec = e;
      done = true;
    });
    io.run();
    if (!done || ec) return Fail("cannot connect: " + ec.message());
    io.restart();
    http::request<http::empty_body> request(http::verb::get, parsed->target, 11);
    request.set(http::field::host, parsed->hostHeader);
    request.set(http::field::user_agent, "label-printer-sim");
    request.set(http::field::connection, "close");
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(limits.maxBytes);
    http::async_write(stream, request, [&](boost::system::error_code e, std::size_t) {
      if (e) {
        ec = e;
        return;
      }
      http::async_read(stream, buffer, parser, [&](boost::system::error_code e2, std::size_t) { ec = e2; });
    });
    io.run();
    if (ec)
      return Fail(ec == http::error::body_limit ? "picture is larger than the download limit"
                                                : "download failed: " + ec.message());
    auto response = parser.release();
    if (response.result() != http::status::ok) return Fail("server answered " + std::to_string(response.result_int()));
    return std::move(response.body());
  } catch (const std::exception& e) {
    return Fail(std::string("download failed: ") + e.what());
  }
}

}  // namespace korvane::print
