#pragma once
// A small asynchronous HTTP/1.1 server on Boost.Beast: one session per connection, keep-alive,
// time limits on idle and slow connections, and every parsed request handed to one handler.
//
// The handler runs on a pool of worker threads, apart from the threads that read and write the
// connections, so a handler that blocks (a print job) holds up only its own request while a
// worker is free; it must be safe to call from several threads at once.
// A HEAD request is answered with the headers of the handler's response and no body.
//
// Sockets are opened so that child processes never inherit them, and the connections held at
// once are capped in all and per client address; a connection past a cap is closed at once.

#include "base/result.h"
#include "net/connection_limits.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::net {

struct LoopState;

// Bytes read on demand, for a body too large to hold in memory (a file on disk).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `n` bytes at `offset` into `out`; the count read (0 at the end), nullopt on a read error.
  virtual std::optional<std::size_t> ReadAt(std::uint64_t offset, char* out, std::size_t n) const = 0;
};

// A response body: owns its bytes (shared, so copying is cheap), borrows a view whose storage
// outlives the response (a file of the embedded asset tree: no copy), or streams a stretch of a
// ByteSource in chunks as the connection takes them.
class Bytes {
 public:
  Bytes() = default;
  Bytes(std::string bytes)  // NOLINT(google-explicit-constructor): a string is a body
      : owned_(std::make_shared<const std::string>(std::move(bytes))), view_(*owned_) {}
  Bytes(const char* text) : Bytes(std::string(text)) {}  // NOLINT
  static Bytes Borrow(std::string_view view) {
    Bytes b;
    b.view_ = view;
    return b;
  }
  static Bytes Stream(std::shared_ptr<const ByteSource> source, std::uint64_t offset, std::uint64_t length) {
    Bytes b;
    b.source_ = std::move(source);
    b.offset_ = offset;
    b.length_ = length;
    return b;
  }
  bool streamed() const { return source_ != nullptr; }
  // The bytes in memory; empty for a streamed body.
  std::string_view view() const { return view_; }
  const char* data() const { return view_.data(); }
  std::uint64_t size() const { return streamed() ? length_ : view_.size(); }
  bool empty() const { return size() == 0; }
  // All the bytes, a streamed body read whole (nullopt on a read error or a short read).
  std::optional<std::string> Read() const;
  // As Read(), with an empty text for a failed read; for tests and small bodies.
  std::string str() const { return Read().value_or(std::string()); }

  const ByteSource* source() const { return source_.get(); }
  std::uint64_t offset() const { return offset_; }

 private:
  std::shared_ptr<const std::string> owned_;
  std::string_view view_;
  std::shared_ptr<const ByteSource> source_;
  std::uint64_t offset_ = 0, length_ = 0;
};

// Beast body type over Bytes.
struct ByteBody {
  using value_type = Bytes;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;
    // A streamed body goes out in pieces of this size.
    static constexpr std::size_t kChunk = 64 * 1024;

    template <bool isRequest, class Fields>
    writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}
    void init(boost::beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (!body_.streamed()) return {{const_buffers_type(body_.data(), body_.size()), false}};
      const std::uint64_t left = body_.size() - sent_;
      if (left == 0) return boost::none;
      chunk_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      auto n = body_.source()->ReadAt(body_.offset() + sent_, chunk_.data(), chunk_.size());
      // The length is already announced: a failed or short read (the file shrank) can only end
      // the connection.
      if (!n || *n == 0) {
        ec = boost::asio::error::make_error_code(boost::asio::error::broken_pipe);
        return boost::none;
      }
      sent_ += *n;
      return {{const_buffers_type(chunk_.data(), *n), sent_ < body_.size()}};
    }

   private:
    const value_type& body_;
    std::string chunk_;
    std::uint64_t sent_ = 0;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>& length, boost::beast::error_code& ec) {
      if (length) buf_.reserve(static_cast<std::size_t>(*length));
      ec = {};
    }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      std::size_t n = 0;
      for (auto b : boost::beast::buffers_range_ref(buffers)) {
        buf_.append(static_cast<const char*>(b.data()), b.size());
        n += b.size();
      }
      ec = {};
      return n;
    }
    void finish(boost::beast::error_code& ec) {
      body_ = Bytes(std::move(buf_));
      ec = {};
    }

   private:
    value_type& body_;
    std::string buf_;
  };
};

using Request = boost::beast::http::request<boost::beast::http::string_body>;
using Response = boost::beast::http::response<ByteBody>;
using Handler = std::function<Response(const Request&)>;
// Called on every answer just before it is sent, the layer's own error answers (400, 413, 431)
// included; `request` is null when the request's header could not be read whole.
using ResponseHook = std::function<void(const Request* request, Response& response)>;

// A plain response with the given status, content type and body (Content-Length set).
Response MakeResponse(boost::beast::http::status status, std::string_view contentType, Bytes body);
// "<code> <reason>\n" as text/plain, e.g. for 400 Bad Request.
Response MakeTextError(boost::beast::http::status status, std::string body);

struct ServerLimits {
  // A kept-alive connection that sends no new request for this long is closed.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
  // Once a request has begun, its header and body must arrive within this time.
  std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
  // Writing one response must finish within this time (40 MB over a slow LAN still fits).
  std::chrono::milliseconds writeTimeout = std::chrono::seconds(300);
  std::uint32_t headerLimit = 64 * 1024;       // bytes of request line + header fields
  std::uint64_t bodyLimit = 16 * 1024 * 1024;  // bytes of request body
  // Connection threads and as many handler threads; 0: one per core, at least 2 (one more accepts).
  unsigned threads = 0;
  // Connections held at once; the total is lowered further to fit the open-files limit.
  std::size_t maxConnections = 4096;
  std::size_t maxConnectionsPerClient = 128;  // per IPv4 address or IPv6 /64
};

class HttpServer {
 public:
  explicit HttpServer(Handler handler, ServerLimits limits = {}, ResponseHook hook = {});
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
  const ConnectionLimits& connections() const { return connections_; }

 private:
  void Accept();
  LoopState& NextLoop();
#ifndef _WIN32
  void AcceptWaiting();
#endif
  bool AcceptFailed(const boost::beast::error_code& ec);
  void Admit(boost::asio::ip::tcp::socket socket, LoopState& loop);

  Handler handler_;
  ServerLimits limits_;
  ResponseHook hook_;
  ConnectionLimits connections_;  // before the loops: their sessions give their slots back here
  // One event loop per thread, each with its own connections: no locking between threads on
  // the hot path. The first loop only accepts; the others serve.
  std::vector<std::unique_ptr<LoopState>> loops_;
  std::size_t nextLoop_ = 0;
  // Runs the handler; declared after the loops, so it is joined first (its tasks post to them).
  std::unique_ptr<boost::asio::thread_pool> workers_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::string listenAddress_;
  std::mutex errorMu_;
  std::optional<std::string> fatalError_;  // why a broken listener ended the server
  int acceptBackoffMs_ = 0;
};

}  // namespace korvane::net
