/*
 * Tests the HTTP date functions, the shared byte buffer, and a real server spoken to over loopback
 * with hand-written requests. The EchoServer fixture runs the server on its own thread: a test
 * calls Start with its limits first, then opens connections to the port, and TearDown stops the
 * server before joining the thread, since the join waits for Run to return.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/http_date.h"
#include "net/http_server.h"
#include "test_util.h"

using namespace std::chrono_literals;
namespace http = boost::beast::http;
using korvane::net::Bytes;
using korvane::testing::Body;
using korvane::testing::Header;
using korvane::testing::RawConnection;
using korvane::testing::StatusLine;

TEST(HttpDate, FormatsAndParsesTheThreeForms) {
  EXPECT_EQ(korvane::net::FormatHttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
  // The two-digit year 94 has to be read as 1994, and the last form pads a one-digit day with a
  // blank.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(korvane::net::ParseHttpDate(text), std::optional<std::time_t>(784111777)) << text;
  // After the first two, each bad text breaks one part of the valid form: the zone, the day, the
  // month name or the two-digit hour.
  for (const char* bad : {"", "yesterday", "Sun, 06 Nov 1994 08:49:37 CET", "Sun, 32 Nov 1994 08:49:37 GMT",
                          "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 8:49:37 GMT"})
    EXPECT_FALSE(korvane::net::ParseHttpDate(bad)) << bad;
}

TEST(Bytes, OwnsOrBorrows) {
  static const std::string storage = "borrowed bytes";
  Bytes borrowed = Bytes::Borrow(storage);
  EXPECT_EQ(borrowed.data(), storage.data());
  Bytes owned = std::string("owned");
  Bytes copy = owned;
  EXPECT_EQ(copy.data(), owned.data());  // shared, not copied
  EXPECT_EQ(copy.view(), "owned");
  EXPECT_TRUE(Bytes().empty());
}

class EchoServer : public ::testing::Test {
 protected:
  void Start(korvane::net::ServerLimits limits) {
    server_ = std::make_unique<korvane::net::HttpServer>(
        [](const korvane::net::Request& req) {
          if (req.target() == "/throw") throw std::runtime_error("handler failed");
          return korvane::net::MakeResponse(http::status::ok, "application/json", "{\"got\":\"" + req.body() + "\"}");
        },
        limits);
    // Port 0 lets the system pick a free port, which the tests then get from Port().
    ASSERT_EQ(server_->Listen("127.0.0.1:0"), "");
    thread_ = std::thread([this] { server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    thread_.join();
  }
  std::unique_ptr<korvane::net::HttpServer> server_;
  std::thread thread_;
};

TEST_F(EchoServer, RequestBodiesLimitsAndHandlerFailures) {
  korvane::net::ServerLimits limits;
  limits.bodyLimit = 16;
  Start(limits);
  {
    RawConnection c(server_->Port());
    c.Send("POST /print HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    const std::string res = c.ReadResponse(5s);
    EXPECT_EQ(Body(res), "{\"got\":\"hello\"}");
    EXPECT_EQ(Header(res, "Content-Type"), "application/json");
    // The same connection is used again with a chunked body, so the first request must have been
    // consumed to its end and the connection kept open.
    c.Send("POST /print HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(Body(c.ReadResponse(5s)), "{\"got\":\"abc\"}");
  }
  {
    RawConnection c(server_->Port());
    // 17 bytes against a limit of 16: one too many is refused with 413, and the connection is then
    // closed.
    c.Send("POST /print HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n01234567890123456");
    bool closed = false;
    EXPECT_EQ(StatusLine(c.ReadUntilClose(5s, &closed)), "HTTP/1.1 413 Payload Too Large");
    EXPECT_TRUE(closed);
  }
  {
    RawConnection c(server_->Port());
    c.Send("GET /throw HTTP/1.1\r\nHost: x\r\n\r\n");
    const std::string res = c.ReadResponse(5s);
    EXPECT_EQ(StatusLine(res), "HTTP/1.1 500 Internal Server Error");
    EXPECT_EQ(Body(res), "500 Internal Server Error\n");
  }
}
