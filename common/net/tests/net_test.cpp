#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "net/connection_limits.h"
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
  for (const char* text :
       {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"})
    EXPECT_EQ(korvane::net::ParseHttpDate(text), std::optional<std::time_t>(784111777)) << text;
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
  void Start(korvane::net::ServerLimits limits, korvane::net::ResponseHook hook = {}) {
    server_ = std::make_unique<korvane::net::HttpServer>(
        [this](const korvane::net::Request& req) {
          if (req.target() == "/throw") throw std::runtime_error("handler failed");
          if (req.target() == "/hold") {
            ++holding_;
            for (int i = 0; i < 1000 && !released_; ++i) std::this_thread::sleep_for(10ms);
          }
          return korvane::net::MakeResponse(http::status::ok, "application/json", "{\"got\":\"" + req.body() + "\"}");
        },
        limits, std::move(hook));
    ASSERT_TRUE(server_->Listen("127.0.0.1:0"));
    thread_ = std::thread([this] { (void)server_->Run(); });
  }
  void TearDown() override {
    released_ = true;
    server_->Stop();
    thread_.join();
  }
  std::unique_ptr<korvane::net::HttpServer> server_;
  std::thread thread_;
  // "/hold" is answered only once `released_` is set (or after 10 s).
  std::atomic<int> holding_{0};
  std::atomic<bool> released_{false};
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
    c.Send("POST /print HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n");
    EXPECT_EQ(Body(c.ReadResponse(5s)), "{\"got\":\"abc\"}");
  }
  {
    RawConnection c(server_->Port());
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

TEST_F(EchoServer, TheHookSeesEveryAnswerTheLayersOwnErrorsIncluded) {
  korvane::net::ServerLimits limits;
  limits.bodyLimit = 16;
  Start(limits, [](const korvane::net::Request* req, korvane::net::Response& res) {
    res.set("X-Hooked", req ? std::string(req->target()) : std::string("no request"));
  });
  const struct {
    std::string request, status, hooked;
  } cases[] = {
      {"GET /a HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK", "/a"},
      {"GET /throw HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 500 Internal Server Error", "/throw"},
      {"POST /big HTTP/1.1\r\nHost: x\r\nContent-Length: 17\r\n\r\n", "HTTP/1.1 413 Payload Too Large", "/big"},
      {"GET /b HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request", "/b"},  // no Host
      {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request", "no request"},
  };
  for (const auto& c : cases) {
    RawConnection conn(server_->Port());
    conn.Send(c.request);
    const std::string res = conn.ReadResponse(5s);
    EXPECT_EQ(StatusLine(res), c.status) << c.request;
    EXPECT_EQ(Header(res, "X-Hooked"), c.hooked) << c.request;
  }
}

TEST_F(EchoServer, AHandlerAtWorkHoldsUpNoOtherConnection) {
  korvane::net::ServerLimits limits;
  limits.threads = 2;
  limits.onPool = [](const korvane::net::Request& req) { return req.target() == "/hold"; };
  Start(limits);
  // Connections are spread over the serving threads in turn, so the first and the third share
  // one; each is answered once before the next opens, which fixes that order.
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (int i = 0; i < 3; ++i) {
    connections.push_back(std::make_unique<RawConnection>(server_->Port()));
    connections.back()->Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(StatusLine(connections.back()->ReadResponse(5s)), "HTTP/1.1 200 OK") << i;
  }
  connections[2]->Send("GET /hold HTTP/1.1\r\nHost: x\r\n\r\n");
  for (int i = 0; i < 500 && holding_ == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(holding_, 1);
  for (int i : {0, 1}) {
    connections[i]->Send("GET /b HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(StatusLine(connections[i]->ReadResponse(5s)), "HTTP/1.1 200 OK") << "while a handler is held: " << i;
  }
  released_ = true;
  EXPECT_EQ(StatusLine(connections[2]->ReadResponse(5s)), "HTTP/1.1 200 OK");
}

TEST(ConnectionLimits, CountPerClientAndInAll) {
  korvane::net::ConnectionLimits limits(4, 2);
  std::vector<korvane::net::ConnectionSlot> held;
  const struct {
    const char* address;
    bool taken;
  } steps[] = {
      {"10.0.0.1", true},         {"10.0.0.1", true},
      {"::ffff:10.0.0.1", false},  // the same client, mapped into IPv6
      {"2001:db8:0:1::1", true},  {"2001:db8:0:1::2", true},
      {"2001:db8:0:1::3", false},  // the same /64
      {"10.0.0.2", false},         // the total is reached
  };
  for (const auto& step : steps) {
    auto slot = limits.Take(boost::asio::ip::make_address(step.address));
    EXPECT_EQ(slot.has_value(), step.taken) << step.address;
    if (slot) held.push_back(std::move(*slot));
  }
  EXPECT_EQ(limits.open(), 4u);
  held.pop_back();  // a connection closes: its place is free again
  EXPECT_EQ(limits.open(), 3u);
  EXPECT_TRUE(limits.Take(boost::asio::ip::make_address("10.0.0.2")));
}

// Waits (bounded) until the server holds `n` connections, `idle` of them waiting for a request.
// Connections are counted as they are accepted but begin to wait on their serving threads, so
// a test that relies on which ones are idle waits for both.
bool HoldsConnections(const korvane::net::HttpServer& server, std::size_t n, std::size_t idle) {
  const auto& count = server.connections();
  for (int i = 0; i < 500 && (count.open() != n || count.idle() != idle); ++i) std::this_thread::sleep_for(10ms);
  return count.open() == n && count.idle() == idle;
}

TEST_F(EchoServer, ConnectionsPastACapAreClosedAtOnceWhileOtherClientsAreServed) {
  korvane::net::ServerLimits limits;
  limits.maxConnections = 5;
  limits.maxConnectionsPerClient = 3;
  limits.giveWayAfter = std::chrono::minutes(5);  // longer than the test: the requests begun stay at work
  Start(limits);
  const unsigned short port = server_->Port();
  // Connections at work (a request begun) hold their places; idle ones would give them up.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  ASSERT_TRUE(HoldsConnections(*server_, 3, 3));
  for (auto& c : idle) c->Send("GET / HTTP/1.1\r\n");
  ASSERT_TRUE(HoldsConnections(*server_, 3, 0));

  // `next`: bytes of a further request sent with the first, which keep the connection at work.
  const auto served = [port](const char* source, const char* next = "") {
    auto c = std::make_unique<RawConnection>(port, source);
    c->Send(std::string("GET / HTTP/1.1\r\nHost: x\r\n\r\n") + next);
    return Body(c->ReadResponse(2s)) == "{\"got\":\"\"}" ? std::move(c) : nullptr;
  };
  const auto closedAtOnce = [port](const char* source) {
    RawConnection c(port, source);
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    const std::string got = c.ReadUntilClose(2s, &closed);
    return closed && got.empty();
  };
  EXPECT_TRUE(closedAtOnce("127.0.0.1")) << "a fourth connection from one client";
  auto second = served("127.0.0.2", "GET / HTTP/1.1\r\n");
  auto third = served("127.0.0.3", "GET / HTTP/1.1\r\n");
  EXPECT_TRUE(second && third) << "other clients were locked out";
  EXPECT_TRUE(closedAtOnce("127.0.0.4")) << "a sixth connection in all";
  idle.pop_back();
  ASSERT_TRUE(HoldsConnections(*server_, 4, 0));
  EXPECT_TRUE(served("127.0.0.1")) << "a closed connection's place was not given back";
}

TEST_F(EchoServer, IdleConnectionsGiveTheirPlacesToNewOnes) {
  korvane::net::ServerLimits limits;
  limits.maxConnections = 4;
  limits.maxConnectionsPerClient = 3;
  // One serving thread: connections on several would begin to idle in whichever order their
  // threads reach them, not in the order they were opened.
  limits.threads = 1;
  Start(limits);
  const unsigned short port = server_->Port();
  const auto served = [port](const char* source) {
    RawConnection c(port, source);
    c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    return Body(c.ReadResponse(2s)) == "{\"got\":\"\"}";
  };
  // One client fills its share with connections that send nothing; another has a kept-alive one.
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<RawConnection>(port));
  ASSERT_TRUE(HoldsConnections(*server_, 3, 3));
  RawConnection kept(port, "127.0.0.2");
  kept.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_FALSE(kept.ReadResponse(2s).empty());
  ASSERT_TRUE(HoldsConnections(*server_, 4, 4));

  EXPECT_TRUE(served("127.0.0.1")) << "the client's own idle connections locked it out";
  EXPECT_TRUE(served("127.0.0.3")) << "idle connections locked a new client out past the total";
  bool closed = false;
  idle.front()->ReadUntilClose(2s, &closed);
  EXPECT_TRUE(closed) << "the longest idle connection was not the one closed";
  EXPECT_LE(server_->connections().open(), 4u);
}

TEST(ServerLimits, EachConnectionCountsTheFileItSendsAgainstTheOpenFilesLimit) {
#ifdef _WIN32
  GTEST_SKIP() << "no open-files limit";
#else
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = std::min<rlim_t>(saved.rlim_max, 1024);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  korvane::net::HttpServer server([](const korvane::net::Request&) { return korvane::net::Response(); });
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // Two descriptors a connection (its socket and the file it sends) within the limit, with room
  // for the rest of the process.
  EXPECT_LE(2 * server.connections().total() + 256, lowered.rlim_cur);
  EXPECT_GE(server.connections().total(), 64u);
#endif
}

TEST_F(EchoServer, ChunkLinesExtensionsAndTrailersAreBoundedLikeTheHeader) {
  Start({});  // the request deadline (30 s) is far longer than the wait below
  const std::string endless(256 * 1024, 'a');
  const std::string head = "POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* what;
    std::string request;
  } cases[] = {
      {"chunk size line", head + "1" + std::string(256 * 1024, '0')},
      {"chunk extension", head + "1;" + endless},
      {"trailer field", head + "1\r\nx\r\n0\r\nX-T: " + endless},
      {"many trailer fields", head + "0\r\n" +
                                  [] {
                                    std::string fields;
                                    for (int i = 0; i < 20000; ++i) fields += "X-" + std::to_string(i) + ": v\r\n";
                                    return fields;
                                  }()},
  };
  for (const auto& c : cases) {
    RawConnection conn(server_->Port());
    conn.Send(c.request);
    bool closed = false;
    const std::string res = conn.ReadUntilClose(5s, &closed);
    EXPECT_EQ(StatusLine(res).substr(0, 10), "HTTP/1.1 4") << c.what;
    EXPECT_TRUE(closed) << c.what;
  }
}

TEST_F(EchoServer, ATransferEncodingNotEndingInChunkedIsRefusedAndTheConnectionClosed) {
  Start({});
  for (const char* codings : {"gzip", "chunked, gzip", "identity", "chunked\r\nContent-Length: 3"}) {
    RawConnection conn(server_->Port());
    conn.Send(std::string("POST /p HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") + codings +
              "\r\n\r\nGET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    const std::string res = conn.ReadUntilClose(5s, &closed);
    EXPECT_EQ(StatusLine(res), "HTTP/1.1 400 Bad Request") << codings;
    EXPECT_EQ(res.find("got"), std::string::npos) << codings << ": the body was answered as a request";
    EXPECT_TRUE(closed) << codings;
  }
}

// The inodes of the TCP sockets on `port` (listening or connected), from /proc/net/tcp.
std::set<std::string> SocketInodesOnPort(unsigned short port) {
  std::set<std::string> inodes;
  std::FILE* f = std::fopen("/proc/net/tcp", "re");
  if (!f) return inodes;
  char line[512];
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, ":%04X", port);
  while (std::fgets(line, sizeof line, f)) {
    std::istringstream fields(line);
    std::vector<std::string> tokens;
    for (std::string t; fields >> t;) tokens.push_back(t);
    if (tokens.size() > 9 && tokens[9] != "0" && tokens[1].size() > 5 &&
        tokens[1].substr(tokens[1].size() - 5) == portHex)
      inodes.insert(tokens[9]);
  }
  std::fclose(f);
  return inodes;
}

TEST_F(EchoServer, ChildProcessesInheritNoServerSocket) {
#ifdef _WIN32
  GTEST_SKIP() << "reads /proc; Windows handles are made non-inheritable instead";
#endif
  Start({});
  RawConnection c(server_->Port());
  c.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_FALSE(c.ReadResponse(5s).empty());  // an accepted connection is open now, besides the listener
  const auto serverInodes = SocketInodesOnPort(server_->Port());
  ASSERT_GE(serverInodes.size(), 2u);

  // A child started now, as the window starts its web processes, lists the sockets it holds.
  std::FILE* child = ::popen("ls -l /proc/self/fd/", "r");
  ASSERT_NE(child, nullptr);
  std::string listing;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, child)) > 0;) listing.append(buf, n);
  ASSERT_EQ(::pclose(child), 0);
  ASSERT_NE(listing.find(" -> "), std::string::npos) << listing;
  for (const auto& inode : serverInodes)
    EXPECT_EQ(listing.find("socket:[" + inode + "]"), std::string::npos) << "the child holds socket " << inode;
}

// A wait that the test ends by hand (or its limit does); it counts what the server did with it.
class HandWait : public korvane::net::Wait {
 public:
  explicit HandWait(std::chrono::milliseconds limit) : limit_(limit) {}
  std::chrono::milliseconds limit() const override { return limit_; }
  void Begin(std::function<void()> ready) override {
    std::lock_guard lock(mu_);
    ready_ = std::move(ready);
  }
  korvane::net::Response Answer() override {
    ++answered;
    return korvane::net::MakeResponse(http::status::ok, "text/plain", "answered");
  }
  void End() override { ++ended; }
  void Fire() {
    std::lock_guard lock(mu_);
    if (ready_) ready_();
  }
  std::atomic<int> answered{0}, ended{0};

 private:
  const std::chrono::milliseconds limit_;
  std::mutex mu_;
  std::function<void()> ready_;
};

// "/wait" waits (60 s unless "/wait?ms=N"), "/pool" is answered on the worker pool, anything else
// at once.
class WaitServer : public ::testing::Test {
 protected:
  void Start(korvane::net::ServerLimits limits) {
    limits.onPool = [](const korvane::net::Request& req) { return req.target() == "/pool"; };
    server_ = std::make_unique<korvane::net::HttpServer>(
        [this](const korvane::net::Request& req) -> korvane::net::Reply {
          const std::string_view target(req.target().data(), req.target().size());
          if (target.starts_with("/wait")) {
            const auto ms = target.starts_with("/wait?ms=") ? std::stoi(std::string(target.substr(9))) : 60000;
            auto wait = std::make_shared<HandWait>(std::chrono::milliseconds(ms));
            std::lock_guard lock(mu_);
            waits_.push_back(wait);
            return std::shared_ptr<korvane::net::Wait>(wait);
          }
          return korvane::net::MakeResponse(http::status::ok, "text/plain", "now");
        },
        limits);
    ASSERT_TRUE(server_->Listen("127.0.0.1:0"));
    thread_ = std::thread([this] { (void)server_->Run(); });
  }
  void TearDown() override {
    server_->Stop();
    thread_.join();
  }
  // Waits (bounded) until the server holds `n` waits.
  std::vector<std::shared_ptr<HandWait>> Waits(std::size_t n) {
    for (int i = 0; i < 1000; ++i) {
      {
        std::lock_guard lock(mu_);
        if (waits_.size() >= n) return waits_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mu_);
    return waits_;
  }
  // Counts (bounded wait) until `done` holds.
  static bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
    return done();
  }
  std::unique_ptr<RawConnection> Ask(const char* target, const char* source = nullptr) {
    auto c = std::make_unique<RawConnection>(server_->Port(), source);
    c->Send(std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return c;
  }
  std::unique_ptr<korvane::net::HttpServer> server_;
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::shared_ptr<HandWait>> waits_;
};

TEST_F(WaitServer, WaitsHoldNoThreadAndEndAsSoonAsTheirClientsClose) {
  korvane::net::ServerLimits limits;
  limits.threads = 1;  // one serving loop and one worker: a wait holding either would stop the rest
  Start(limits);
  const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<std::unique_ptr<RawConnection>> polls;
  for (int i = 0; i < 200; ++i) polls.push_back(Ask("/wait", sources[i % 4]));
  const auto waits = Waits(200);
  ASSERT_EQ(waits.size(), 200u);
  for (const char* target : {"/pool", "/now"}) {
    auto c = Ask(target, "127.0.0.1");
    EXPECT_EQ(StatusLine(c->ReadResponse(5s)), "HTTP/1.1 200 OK") << target << " beside 200 waits";
  }
  waits[7]->Fire();
  EXPECT_EQ(Body(polls[7]->ReadResponse(5s)), "answered");
  // The clients of half the waits go away: their waits end and their places are free at once.
  for (int i = 100; i < 200; ++i) polls[i].reset();
  EXPECT_TRUE(Eventually([&] {
    int ended = 0;
    for (const auto& w : waits) ended += w->ended;
    return ended == 101;
  }));
  EXPECT_TRUE(Eventually([&] { return server_->connections().open() == 100; }));
  for (int i = 100; i < 200; ++i) EXPECT_EQ(waits[i]->answered, 0) << "nobody was there to answer";
  // The kept-alive connection of the answered wait serves its next request.
  polls[7]->Send("GET /now HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(Body(polls[7]->ReadResponse(5s)), "now");
}

TEST_F(WaitServer, AWaitIsAnsweredOnceItsLimitHasPassed) {
  Start({});
  auto c = Ask("/wait?ms=100");
  const std::string res = c->ReadResponse(10s);
  EXPECT_EQ(Body(res), "answered");
  const auto waits = Waits(1);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0]->answered, 1);
  EXPECT_EQ(waits[0]->ended, 1);
}

TEST_F(WaitServer, AWaitGivesItsPlaceToANewConnectionAnsweredAtOnce) {
  korvane::net::ServerLimits limits;
  limits.maxConnectionsPerClient = 3;
  limits.threads = 1;  // the waits begin in the order they were opened
  Start(limits);
  std::vector<std::unique_ptr<RawConnection>> polls;
  for (int i = 0; i < 3; ++i) {
    polls.push_back(Ask("/wait"));
    ASSERT_EQ(Waits(i + 1).size(), std::size_t(i + 1));
  }
  ASSERT_TRUE(Eventually([&] { return server_->connections().idle() == 3; }));
  auto c = Ask("/now");
  EXPECT_EQ(Body(c->ReadResponse(5s)), "now") << "the client's own waits locked it out";
  // The longest waiting was answered early, and its connection closed: its client asks again.
  bool closed = false;
  const std::string early = polls[0]->ReadUntilClose(5s, &closed);
  EXPECT_EQ(Body(early), "answered");
  EXPECT_EQ(Header(early, "Connection"), "close");
  EXPECT_TRUE(closed);
  EXPECT_EQ(Waits(3)[1]->answered, 0);
}

TEST_F(WaitServer, AHeaderMustBeWholeWithinItsDeadlineHoweverItTrickles) {
  korvane::net::ServerLimits limits;
  limits.headerTimeout = 300ms;  // the request and idle limits stay far longer
  Start(limits);
  RawConnection c(server_->Port());
  const std::string header = "GET /now HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
  bool closed = false;
  for (std::size_t i = 0; i < header.size() && !closed; ++i) {
    // A byte every 50 ms: the connection is never quiet for long, yet its header never ends.
    if (!c.Send(header.substr(i, 1))) closed = true;
    if (!closed) c.ReadUntilClose(50ms, &closed);
  }
  EXPECT_TRUE(closed) << "a header trickled for 10 s was still read";
}

TEST_F(WaitServer, ABodyMustKeepTheMinimumRate) {
  korvane::net::ServerLimits limits;
  limits.bodyGrace = 200ms;
  limits.minBodyRate = 1000;  // bytes a second; the trickle below sends 20
  Start(limits);
  RawConnection c(server_->Port());
  c.Send("POST /now HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
  bool closed = false;
  for (int i = 0; i < 200 && !closed; ++i) {
    if (!c.Send("x")) closed = true;
    if (!closed) c.ReadUntilClose(50ms, &closed);
  }
  EXPECT_TRUE(closed) << "a body trickled for 10 s was still read";
}

TEST_F(WaitServer, RequestsStillArrivingGiveTheirPlacesToNewConnections) {
  korvane::net::ServerLimits limits;
  limits.maxConnectionsPerClient = 3;
  limits.giveWayAfter = 200ms;
  limits.threads = 1;
  Start(limits);
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 3; ++i) {
    slow.push_back(std::make_unique<RawConnection>(server_->Port()));
    slow.back()->Send("GET /now HTTP/1.1\r\nHost: x\r\n");  // and never the rest; the first is the oldest
  }
  ASSERT_TRUE(Eventually([&] { return server_->connections().open() == 3 && server_->connections().idle() == 3; }));
  auto c = Ask("/now");
  EXPECT_EQ(Body(c->ReadResponse(5s)), "now") << "slow senders locked their own client out";
  bool closed = false;
  slow[0]->ReadUntilClose(5s, &closed);
  EXPECT_TRUE(closed) << "the longest arriving request was not the one closed";
}
