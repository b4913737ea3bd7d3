#pragma once
// A small asynchronous HTTP/1.1 server on Boost.Beast: one session per connection, keep-alive,
// time limits on idle and slow connections, and every parsed request handed to one handler.
//
// The handler runs on the thread that serves the connection, except for the requests that
// ServerLimits::onPool picks (those that may block, such as reading and storing a large job):
// these run on a pool of worker threads, so they hold up only their own request while a worker
// is free. The handler must be safe to call from several threads at once. It may also answer
// with a Wait (a long-poll): the request then waits on its connection's loop with a timer,
// holding no thread, until the Wait says its answer is ready, its time has passed, the client
// closes, or the server needs the connection for another (answered at once, then closed).
// A HEAD request is answered with the headers of the handler's response and no body.
//
// Sockets are opened so that child processes never inherit them, and the connections held at
// once are capped in all and per client address. A connection past a cap takes the place of one
// that is waiting (idle between requests, a long-poll, or a request still arriving after
// ServerLimits::giveWayAfter) or is closed at once.

#include "base/result.h"
#include "net/byte_body.h"
#include "net/connection_limits.h"

#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace korvane::net {

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<ByteBody>;
using Handler = std::function<Response(const Request&)>;
// Called on every answer just before it is sent, the layer's own error answers (400, 413, 431)
// included; `request` is null when the request's header could not be read whole.
using ResponseHook = std::function<void(const Request* request, Response& response)>;

// A request whose answer waits for an event. All but `ready` are called on the connection's
// loop, never at the same time.
class Wait {
 public:
  virtual ~Wait() = default;
  // The longest the answer waits.
  virtual std::chrono::milliseconds limit() const = 0;
  // Starts waiting; `ready` (callable from any thread, more than once) says the answer is there.
  virtual void Begin(std::function<void()> ready) = 0;
  // The answer: once ready, once the limit has passed, or early when the connection must make
  // room for another.
  virtual Response Answer() = 0;
  // Stops listening for the event; called once, however the wait ended (the client gone too).
  virtual void End() = 0;
};

// What a handler gives back: the answer, or a wait for it.
class Reply {
 public:
  Reply(Response response) : value_(std::move(response)) {}       // NOLINT(google-explicit-constructor)
  Reply(std::shared_ptr<Wait> wait) : value_(std::move(wait)) {}  // NOLINT(google-explicit-constructor)
  bool waits() const { return std::holds_alternative<std::shared_ptr<Wait>>(value_); }
  Response& response() { return std::get<Response>(value_); }
  const std::shared_ptr<Wait>& wait() const { return std::get<std::shared_ptr<Wait>>(value_); }

 private:
  std::variant<Response, std::shared_ptr<Wait>> value_;
};

using Responder = std::function<Reply(const Request&)>;

// The answer of `reply`, waiting on this thread for a Wait (for tests and tools).
Response Await(Reply reply);

// A plain response with the given status, content type and body (Content-Length set).
Response MakeResponse(boost::beast::http::status status, std::string_view contentType, Bytes body);
// "<code> <reason>\n" as text/plain, e.g. for 400 Bad Request.
Response MakeTextError(boost::beast::http::status status, std::string body);

struct ServerLimits {
  // A kept-alive connection that sends no new request for this long is closed.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
  // From a request's first byte: its header must be whole within headerTimeout, and the whole
  // request within requestTimeout.
  std::chrono::milliseconds headerTimeout = std::chrono::seconds(10);
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // A body must keep this rate (bytes a second) once its first bodyGrace has passed.
  std::uint64_t minBodyRate = 8 * 1024;
  std::chrono::milliseconds bodyGrace = std::chrono::seconds(5);
  // A request still arriving this long after its first byte gives its place to a new connection
  // of the same client (or, past the total, of any) that needs it, as an idle connection does.
  std::chrono::milliseconds giveWayAfter = std::chrono::seconds(2);
  // Writing one response must finish within this time (40 MB over a slow LAN still fits).
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(300);
  std::uint32_t headerLimit = 64 * 1024;       // bytes of request line + header fields
  std::uint64_t bodyLimit = 16 * 1024 * 1024;  // bytes of request body
  // Connection threads and as many handler threads; 0: one per core, at least 2 (one more accepts).
  unsigned threads = 0;
  // Connections held at once; the total is lowered further to fit the open-files limit.
  std::size_t maxConnections = 4096;
  std::size_t maxConnectionsPerClient = 128;  // per IPv4 address or IPv6 /64
  // Requests whose handler may block, run on the worker pool; none when empty.
  std::function<bool(const Request&)> onPool;
};

class HttpServer {
 public:
  explicit HttpServer(Responder handler, ServerLimits limits = {}, ResponseHook hook = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Opens the listening socket: ":1314" (every interface), "127.0.0.1:888", "[::1]:0",
  // "localhost:8080". Fails when the port is taken.
  Status Listen(const std::string& listenAddress);
  // The bound port (after a successful Listen).
  unsigned short Port() const;
  // Serves until Stop() (success) or a fatal accept error (that error).
  Status Run();
  // Ends Run() (from any thread); open connections are dropped.
  void Stop();
  // The caps in force (the total after fitting it to the open-files limit) and the count now.
  const ConnectionLimits& connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane::net
