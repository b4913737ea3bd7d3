// The server on a real loopback socket: raw targets, malformed requests, keep-alive, HEAD,
// idle and slow connections.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/ip/host_name.hpp>

#include "net/http_server.h"
#include "server/router.h"
#include "server/server.h"
#include "server/web_safety.h"
#include "test_util.h"

using namespace std::chrono_literals;
using korvane::testing::Body;
using korvane::testing::Header;
using korvane::testing::RawConnection;
using korvane::testing::StatusLine;
using korvane::testing::TempDir;

namespace {

// The explicit length takes the 8 signature bytes, which include CR and LF, so a body altered as
// text would show. With "picture" the whole is 15 bytes.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// Tests call Start themselves instead of relying on SetUp, because some first write more files
// into work_ or choose other limits. Start uses ASSERT, which ends only Start itself, so TearDown
// has to cope with a half-built fixture.
class WireTest : public ::testing::Test {
 protected:
  // The local server's own limits and answer headers unless a test says otherwise.
  void Start(korvane::net::ServerLimits limits = korvane::LocalServerLimits()) {
    assets_.Write("frontend/src/index.html", "<html>landing</html>");
    assets_.Write("frontend/src/img/rfid.png", kPng);
    // The name is four characters in twelve UTF-8 bytes, spelled as escapes so that they can be
    // compared with the percent-encoded and the raw request targets further down.
    assets_.Write("frontend/src/excel/\xE6\x89\x93\xE5\x8D\xB0\xE6\xA8\xA1\xE6\x9D\xBF.xlsx", "PK\x03\x04wb");
    work_.Write("file/a.txt", "hello file\n");
    auto tree = korvane::AssetTree::FromDirectory(assets_.path(), "");
    ASSERT_TRUE(tree) << tree.error();
    // Makes frontend/src the root, so the target /img/rfid.png finds frontend/src/img/rfid.png.
    tree_ = *tree->Sub("frontend/src");
    // Disk files come from work_/file, so /file/a.txt is the a.txt written above. The header
    // function goes to the server and not into the handler, which lets it reach answers the
    // handler never sees.
    server_ = std::make_unique<korvane::net::HttpServer>(korvane::server::MakeHandler(tree_, work_.path() / "file"),
                                                         limits, korvane::server::AddSafetyHeaders);
    // Port 0 lets the system choose a free port, so the tests need no fixed one; Port() then tells
    // which it was.
    ASSERT_TRUE(server_->Listen("127.0.0.1:0"));
    port_ = server_->Port();
    ASSERT_NE(port_, 0);
    // Run blocks until Stop, hence the thread. Listen has already succeeded, so clients may
    // connect before Run gets going. runResult_ is written by this thread and must not be read
    // before the join.
    thread_ = std::thread([this] { runResult_ = server_->Run(); });
  }

  // Stop has to come before join, or join would wait forever. The two checks cover a Start that
  // failed before the server or the thread existed; destroying a thread that is still joinable
  // would end the whole test program.
  void TearDown() override {
    if (server_) server_->Stop();
    if (thread_.joinable()) thread_.join();
    EXPECT_TRUE(runResult_) << runResult_.error();
  }

  // Meant for requests after which the server closes the connection. With one that is kept alive,
  // the read would go on until the idle limit or the 5 s run out.
  std::string Exchange(const std::string& raw) {
    RawConnection c(port_);
    EXPECT_TRUE(c.connected());
    c.Send(raw);
    return c.ReadUntilClose(5s);
  }

  TempDir assets_, work_;
  korvane::AssetTree tree_;
  std::unique_ptr<korvane::net::HttpServer> server_;
  std::thread thread_;
  korvane::Status runResult_;
  unsigned short port_ = 0;
};

TEST_F(WireTest, RawTargetsAndMalformedRequests) {
  Start();
  struct Case {
    std::string request;
    std::string statusLine;
    std::string body;  // "" = not checked
  };
  // Written as raw bytes because a client library would tidy or reject many of these targets and
  // headers. Requests that parse either ask for the close or use HTTP/1.0, so Exchange gets its
  // end of stream.
  const std::vector<Case> cases = {
      {"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK", kPng},
      {"GET /excel/%E6%89%93%E5%8D%B0%E6%A8%A1%E6%9D%BF.xlsx HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK", "PK\x03\x04wb"},
      {"GET /excel/\xE6\x89\x93\xE5\x8D\xB0\xE6\xA8\xA1\xE6\x9D\xBF.xlsx HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: "
       "close\r\n\r\n",
       "HTTP/1.1 200 OK", "PK\x03\x04wb"},  // unescaped UTF-8 in the request line
      {"GET /file/../file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 301 Moved Permanently", ""},
      {"GET http://127.0.0.1/file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
       "hello file\n"},
      {"GET /file/a.txt HTTP/1.0\r\n\r\n", "HTTP/1.0 200 OK", "hello file\n"},
      {"GET /file/a.txt%00 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"GET /%zz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request\n"},
      {"GET / HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"GET / HTTP/1.1\r\nBad Header Line\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},
      {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", "HTTP/1.1 400 Bad Request", ""},  // no Host
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", ""},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999999\r\n\r\n", "HTTP/1.1 413 Payload Too Large",
       ""},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       "HTTP/1.1 400 Bad Request", ""},
  };
  for (const auto& c : cases) {
    const std::string response = Exchange(c.request);
    // Cut to 80 characters because one request carries a 100 KiB header that would flood a failure
    // report.
    SCOPED_TRACE(c.request.substr(0, 80));
    EXPECT_EQ(StatusLine(response), c.statusLine);
    if (!c.body.empty()) {
      EXPECT_EQ(Body(response), c.body);
    }
  }
  // Still serving after all that.
  EXPECT_EQ(StatusLine(Exchange("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST_F(WireTest, KeepAlivePipeliningAndHead) {
  Start();
  RawConnection c(port_);
  ASSERT_TRUE(c.connected());
  // Both requests go out in one write, so the server may have the second in hand while answering
  // the first. The answers must still come in request order.
  c.Send("GET /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\nGET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const std::string first = c.ReadResponse(5s);
  const std::string second = c.ReadResponse(5s);
  EXPECT_EQ(Body(first), "hello file\n");
  EXPECT_EQ(Body(second), kPng);
  EXPECT_EQ(Header(second, "Content-Type"), "image/png");
  ASSERT_TRUE(Header(first, "Date"));

  c.Send("HEAD /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // The flag tells the reader to stop after the header. The answer announces 15 bytes that a HEAD
  // never delivers, and waiting for them would use up the timeout.
  const std::string head = c.ReadResponse(5s, /*headOnly=*/true);
  EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
  EXPECT_EQ(Header(head, "Content-Length"), std::to_string(kPng.size()));
  EXPECT_EQ(Body(head), "");

  // The connection is still usable, and nothing stray followed the HEAD answer.
  c.Send("GET /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  bool closed = false;
  // Reads everything up to the close, so body bytes wrongly sent after the HEAD answer would stand
  // before this status line and break the check.
  const std::string last = c.ReadUntilClose(5s, &closed);
  EXPECT_EQ(StatusLine(last), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(last), "hello file\n");
  EXPECT_TRUE(closed);
}

TEST_F(WireTest, LargeDiskFilesAreStreamedWholeOrInRanges) {
  // Several megabytes with no repeating 64 KiB stretch, so a misplaced chunk shows.
  std::string big(5 * 1024 * 1024 + 123, '\0');
  // A fixed seed gives the same bytes on each run. Unsigned arithmetic wraps modulo 2^32 by
  // definition, and the top byte is taken because the low bits of such a generator repeat after
  // short periods.
  std::uint32_t x = 12345;
  for (auto& ch : big) ch = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
  // The size is 5243003 bytes, which is 80 stretches of 64 KiB and 123 bytes more, so the end of
  // the file falls inside a stretch.
  work_.Write("file/big.bin", big);
  Start();

  RawConnection c(port_);
  ASSERT_TRUE(c.connected());
  // Pipelined on purpose: one byte too many or too few in the whole file would shift the start of
  // the range answer and spoil its status line.
  c.Send(
      "GET /file/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
      "GET /file/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=300000-4000000\r\n\r\n");
  const std::string whole = c.ReadResponse(10s);
  EXPECT_EQ(Header(whole, "Content-Length"), std::to_string(big.size()));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(Body(whole) == big) << "whole file differs";
  const std::string part = c.ReadResponse(10s);
  EXPECT_EQ(StatusLine(part), "HTTP/1.1 206 Partial Content");
  EXPECT_EQ(Header(part, "Content-Range"), "bytes 300000-4000000/" + std::to_string(big.size()));
  // Both ends of a byte range are included, so the length is 4000000 - 300000 + 1 = 3700001.
  EXPECT_TRUE(Body(part) == big.substr(300000, 3700001)) << "range differs";
}

TEST_F(WireTest, AFileThatShrinksWhileSentEndsTheConnection) {
  // Far more than loopback socket buffers hold, so most of it is still unsent when it shrinks.
  constexpr std::uintmax_t kSize = 64 * 1024 * 1024;
  // resize_file needs an existing file, so one byte is written first and the file is then
  // stretched to 67108864 bytes that read as zeros.
  work_.Write("file/big.bin", "x");
  std::filesystem::resize_file(work_.path() / "file/big.bin", kSize);
  Start();
  RawConnection c(port_);
  ASSERT_TRUE(c.connected());
  c.Send("GET /file/big.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Take the header and a little of the body, then cut the file short: the announced length
  // can no longer be met, so the server must close rather than pad or hang.
  std::string got = c.ReadSome(1024, 5s);
  // Checked before shrinking: unless the full length has already been announced, the server could
  // simply send a shorter file and the test would prove nothing.
  ASSERT_NE(got.find("Content-Length: " + std::to_string(kSize)), std::string::npos) << got;
  std::filesystem::resize_file(work_.path() / "file/big.bin", 100000);
  bool closed = false;
  got += c.ReadUntilClose(10s, &closed);
  EXPECT_TRUE(closed);
  // got also contains the header, so a total below kSize proves that the body was cut short and
  // not padded.
  EXPECT_LT(got.size(), kSize);
}

TEST_F(WireTest, ExpectContinueIsHonoured) {
  Start();
  RawConnection c(port_);
  c.Send("POST /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
  // An interim answer has no body, so it is read like a HEAD answer. The four body bytes are held
  // back until it has come, as a client using Expect does.
  const std::string interim = c.ReadResponse(5s, true);
  EXPECT_EQ(StatusLine(interim), "HTTP/1.1 100 Continue");
  c.Send("body");
  EXPECT_EQ(StatusLine(c.ReadResponse(5s)), "HTTP/1.1 200 OK");
}

TEST_F(WireTest, IdleConnectionsDoNotHoldOthersUp) {
  korvane::net::ServerLimits limits;
  // Both limits are far longer than the 5 s read below, so the stalled connections can't be
  // cleared away by a timeout before the answer is due.
  limits.idleTimeout = 60s;
  limits.requestTimeout = 60s;
  Start(limits);
  std::vector<std::unique_ptr<RawConnection>> idle;
  // The vector keeps all 100 connections open to the end of the test. The odd ones, 50 in number,
  // have sent a request without its closing blank line.
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(idle.back()->connected());
    // Half of them start a request and stall in the middle of it.
    if (i % 2) idle.back()->Send("GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  RawConnection c(port_);
  c.Send("GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // Far below the idle limit: an answer here means no worker was held by the idle ones.
  const std::string response = c.ReadResponse(5s);
  EXPECT_EQ(StatusLine(response), "HTTP/1.1 200 OK");
  EXPECT_EQ(Body(response), kPng);
}

TEST_F(WireTest, SilentAndSlowConnectionsAreClosed) {
  korvane::net::ServerLimits limits;
  // Both limits are far below the 5 s reads, and the closed flags tell a close by the server from
  // a read that merely ran out of time.
  limits.idleTimeout = 200ms;
  limits.requestTimeout = 300ms;
  Start(limits);
  RawConnection silent(port_);
  RawConnection slow(port_);
  // Breaks off inside a header name, so the request never becomes complete.
  slow.Send("GET /img/rfid.png HTTP/1.1\r\nHost");
  bool silentClosed = false, slowClosed = false;
  silent.ReadUntilClose(5s, &silentClosed);
  slow.ReadUntilClose(5s, &slowClosed);
  EXPECT_TRUE(silentClosed);
  EXPECT_TRUE(slowClosed);

  // A kept-alive connection is closed after its idle time too.
  RawConnection kept(port_);
  // HTTP/1.1 keeps the connection open unless told otherwise, so the close awaited below has to
  // come from the idle limit and not from the end of the answer.
  kept.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(StatusLine(kept.ReadResponse(5s)), "HTTP/1.1 200 OK");
  bool keptClosed = false;
  kept.ReadUntilClose(5s, &keptClosed);
  EXPECT_TRUE(keptClosed);
}

TEST_F(WireTest, OnlyOwnHostNamesAreAnsweredAndEveryAnswerForbidsFramingAndCrossSiteReads) {
  Start();
  // Only its length is used: 71680 is above the limit of 65536, and the refusal must come although
  // no body byte is sent.
  const std::string big(70 * 1024, 'b');
  const struct {
    std::string request;
    std::string statusLine;
  } cases[] = {
      {"GET /img/rfid.png HTTP/1.1\r\nHost: 127.0.0.1:1314\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /img/rfid.png HTTP/1.1\r\nHost: localhost:1314\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /img/rfid.png HTTP/1.1\r\nHost: [::1]:1314\r\n\r\n", "HTTP/1.1 200 OK"},
      {"GET /img/rfid.png HTTP/1.1\r\nHost: " + boost::asio::ip::host_name() + "\r\n\r\n", "HTTP/1.1 200 OK"},
      // A page of another site whose name was rebound to this machine.
      {"GET /file/ HTTP/1.1\r\nHost: rebound.evil.example:1314\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"GET /file/a.txt HTTP/1.1\r\nHost: rebound.evil.example\r\n\r\n", "HTTP/1.1 421 Misdirected Request"},
      {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.1 301 Moved Permanently"},
      {"GET /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-1\r\n\r\n", "HTTP/1.1 206 Partial Content"},
      // The layer's own answers carry the headers too.
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + std::string(100 * 1024, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.substr(0, 80));
    RawConnection conn(port_);
    conn.Send(c.request);
    // Reads a single answer and not up to the close, because most of these requests leave the
    // connection open.
    const std::string response = conn.ReadResponse(5s);
    EXPECT_EQ(StatusLine(response), c.statusLine);
    EXPECT_EQ(Header(response, "Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(Header(response, "X-Frame-Options"), "SAMEORIGIN");
    EXPECT_EQ(Header(response, "Content-Security-Policy"), "frame-ancestors 'self'");
    EXPECT_EQ(Header(response, "X-Content-Type-Options"), "nosniff");
    // A refusal must not leak what was asked for: the listing of /file/ would name a.txt, and the
    // file itself holds "hello file".
    if (c.statusLine.find(" 421 ") != std::string::npos) {
      EXPECT_EQ(Body(response).find("hello file"), std::string::npos);
      EXPECT_EQ(Body(response).find("a.txt"), std::string::npos);
    }
  }
}

TEST_F(WireTest, RequestBodiesAreBoundedAndNeverHeld) {
  Start();
  {
    // A small body is read and dropped; the connection goes on.
    RawConnection c(port_);
    // The next request follows the body directly. If the server dropped more or fewer than exactly
    // 100 bytes, it would start parsing at the wrong place and the second answer would be wrong.
    c.Send("POST /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'x') +
           "GET /file/a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(StatusLine(c.ReadResponse(5s)), "HTTP/1.1 200 OK");
    EXPECT_EQ(Body(c.ReadResponse(5s)), "hello file\n");
  }
  // 65537 is the smallest length past the limit. Chunk sizes are hexadecimal: two of 8000 make
  // 65536 bytes, and the last, 10, adds 16 and crosses the limit. No ending zero chunk is sent, so
  // the server must refuse without waiting for the end of the body.
  const struct {
    std::string name, head, body;
  } refused[] = {
      // Announced past 64 KB: refused from the header alone, before any body byte is read.
      {"announced", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 65537\r\n\r\n", ""},
      {"announced 16 MB", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n", ""},
      // Chunked: refused once 64 KB have come.
      {"chunked", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
       "8000\r\n" + std::string(0x8000, 'c') + "\r\n8000\r\n" + std::string(0x8000, 'c') + "\r\n10\r\n" +
           std::string(16, 'c') + "\r\n"},
  };
  for (const auto& r : refused) {
    RawConnection c(port_);
    c.Send(r.head);
    if (!r.body.empty()) c.Send(r.body);
    bool closed = false;
    EXPECT_EQ(StatusLine(c.ReadUntilClose(5s, &closed)), "HTTP/1.1 413 Payload Too Large") << r.name;
    // The close is required because the server leaves the body unread, and on a connection kept
    // open those bytes would be taken for the next request.
    EXPECT_TRUE(closed) << r.name;
  }
}

TEST(HttpServerListen, TakenPortAndBadAddressesFail) {
  korvane::net::HttpServer first([](const korvane::net::Request&) { return korvane::net::Response{}; });
  ASSERT_TRUE(first.Listen("127.0.0.1:0"));
  const std::string port = std::to_string(first.Port());
  korvane::net::HttpServer second([](const korvane::net::Request&) { return korvane::net::Response{}; });
  const korvane::Status taken = second.Listen("127.0.0.1:" + port);
  ASSERT_FALSE(taken);
  const std::string& error = taken.error();
  // Only the part up to "bind: " is compared exactly, since the words after it come from the
  // system.
  EXPECT_NE(error.find("listen tcp 127.0.0.1:" + port + ": bind: "), std::string::npos) << error;
#ifndef _WIN32  // Windows words it its own way (and Wine gives only the code)
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
#endif
  // Every interface conflicts with the loopback listener as well.
  EXPECT_FALSE(second.Listen(":" + port));
  // The order matters: the check of Run after the loop expects the address of the last entry, so a
  // case added at the end changes that text too.
  const struct {
    const char* address;
    const char* error;
  } bad[] = {
      {"1314", "listen tcp 1314: missing port in address"},
      {"127.0.0.1:", "listen tcp 127.0.0.1:: invalid port \"\""},
      {"127.0.0.1:99999", "listen tcp 127.0.0.1:99999: invalid port \"99999\""},
      {"127.0.0.1:http", "listen tcp 127.0.0.1:http: invalid port \"http\""},
  };
  for (const auto& c : bad) {
    const korvane::Status listened = second.Listen(c.address);
    ASSERT_FALSE(listened) << c.address;
    EXPECT_EQ(listened.error(), c.error);
  }
  // None of the Listen calls on this server succeeded, so Run must return at once with an error
  // instead of blocking.
  const korvane::Status run = second.Run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "listen tcp 127.0.0.1:http: not listening");
}

TEST(HttpServerRun, StopEndsRun) {
  korvane::net::HttpServer server([](const korvane::net::Request&) {
    return korvane::net::MakeResponse(boost::beast::http::status::ok, "text/plain", "ok");
  });
  ASSERT_TRUE(server.Listen("127.0.0.1:0"));
  // Starts as a failure, so the final check passes only if Run really returned success.
  korvane::Status result = korvane::Fail("unset");
  std::thread t([&] { result = server.Run(); });
  {
    // Getting an answer proves that Run is at work before Stop is called, so the test covers
    // stopping a running server.
    RawConnection c(server.Port());
    c.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(Body(c.ReadResponse(5s)), "ok");
  }
  server.Stop();
  t.join();
  EXPECT_TRUE(result) << result.error();
}

}  // namespace

// A taken port is the caller's to handle: Start returns the bind's error and wakes the waiter
// with the same error, and the process goes on.
TEST(ServerStart, TakenPortIsReturnedToStartAndTheWaiter) {
  // Listening is enough to take the port; this server is never run.
  korvane::net::HttpServer holder([](const korvane::net::Request&) { return korvane::net::Response{}; });
  ASSERT_TRUE(holder.Listen("127.0.0.1:0"));
  const std::string address = "127.0.0.1:" + std::to_string(holder.Port());

  korvane::Server server;
  korvane::Status waited;
  // Started before Start, though either may get there first. The waiter must receive the error in
  // both orders, or the join below would hang.
  std::thread waiter([&] { waited = server.WaitUntilListening(); });
  const korvane::Status started = server.Start("file", address, "frontend/src", korvane::AssetTree());
  // Joined before the first ASSERT: it makes waited ready to read, and an early return with the
  // thread still joinable would end the test program.
  waiter.join();
  ASSERT_FALSE(started);
  // rfind with position 0 tests for a prefix, leaving the system's own wording after it open.
  EXPECT_EQ(started.error().rfind("listen tcp " + address + ": bind: ", 0), 0u) << started.error();
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error(), started.error());
}
