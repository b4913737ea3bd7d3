#include "net/http_server.h"

#include <boost/asio/post.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <algorithm>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "net/descriptors.h"
#include "net/http_date.h"
#include "net/listen_option.h"

namespace korvane::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::optional<std::string> Bytes::Read() const {
  if (!streamed()) return std::string(view_);
  std::string all(static_cast<std::size_t>(length_), '\0');
  std::size_t done = 0;
  while (done < all.size()) {
    auto n = source_->ReadAt(offset_ + done, all.data() + done, all.size() - done);
    if (!n || *n == 0) return std::nullopt;
    done += *n;
  }
  return all;
}

Response MakeResponse(http::status status, std::string_view contentType, Bytes body) {
  Response res{status, 11};
  if (!contentType.empty()) res.set(http::field::content_type, contentType);
  res.content_length(body.size());
  res.body() = std::move(body);
  return res;
}

Response MakeTextError(http::status status, std::string body) {
  Response res = MakeResponse(status, "text/plain; charset=utf-8", Bytes(std::move(body)));
  res.set("X-Content-Type-Options", "nosniff");
  return res;
}

namespace {
class Session;
}  // namespace

// One event loop, run by one thread, with the connections it serves. Time limits are coarse:
// each connection keeps a deadline, and a sweeper closes the overdue ones a few times a second,
// which costs no system call per read or write.
struct LoopState {
  std::list<Session*> sessions;  // declared first: the context's shutdown destroys sessions
  asio::io_context context{1};
  asio::steady_timer sweeper{context};
};

namespace {
using Clock = std::chrono::steady_clock;

// One connection: read a request (idle limit until its first byte, then the request limit),
// answer it, and go on while the connection is kept alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, ConnectionSlot slot, LoopState& loop, asio::thread_pool& workers, const Handler& handler,
          const ResponseHook& hook, const ServerLimits& limits)
      : socket_(std::move(socket)),
        slot_(std::move(slot)),
        loop_(loop),
        workers_(workers),
        // Whatever the parser has not yet taken stays here: the header, a chunk's size line with
        // its extensions, the trailer. Bounding the buffer bounds them all; past it the request is
        // refused (the header with 431, the rest with 400).
        buffer_(std::max<std::size_t>(limits.headerLimit, kMinBuffer)),
        handler_(handler),
        hook_(hook),
        limits_(limits) {
    registration_ = loop_.sessions.insert(loop_.sessions.end(), this);
  }
  ~Session() { loop_.sessions.erase(registration_); }

  void Start() { WaitForRequest(); }

  Clock::time_point deadline() const { return deadline_; }

  // The read buffer's least size: a new request's first read takes up to 4 KB.
  static constexpr std::size_t kMinBuffer = 8 * 1024;

  // Called by the sweeper: closing the socket ends the pending operation with an error.
  void TimeOut() {
    deadline_ = Clock::time_point::max();
    beast::error_code ec;
    socket_.close(ec);
  }

 private:
  void Expire(std::chrono::milliseconds limit) { deadline_ = Clock::now() + limit; }

  void WaitForRequest() {
    if (buffer_.size() > 0) return ReadHeader();  // a pipelined request is already here
    Expire(limits_.idleTimeout);
    // While it waits, a connection past a cap may take this one's place.
    slot_.Idle([weak = weak_from_this(), &context = loop_.context] {
      asio::post(context, [weak] {
        if (auto self = weak.lock()) self->TimeOut();
      });
    });
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->slot_.Busy();
      if (ec) return self->Close();
      self->buffer_.commit(n);
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(limits_.headerLimit);
    parser_->body_limit(limits_.bodyLimit);
    Expire(limits_.requestTimeout);
    http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Fail(ec);
      self->OnHeader();
    });
  }

  void OnHeader() {
    const auto& req = parser_->get();
    // A body whose framing the parser does not take as chunked (a last coding other than
    // "chunked", or a length beside the codings) cannot be delimited: reading on would take the
    // body for the next request.
    if (req.count(http::field::transfer_encoding) > 0 &&
        (!parser_->chunked() || req.count(http::field::content_length) > 0)) {
      return Send(MakeTextError(http::status::bad_request, "400 Bad Request: unsupported Transfer-Encoding\n"), &req,
                  11, false, true);
    }
    if (!parser_->is_done() && req.version() >= 11 && beast::iequals(req[http::field::expect], "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code ec, std::size_t) {
                          if (ec) return self->Close();
                          self->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    if (parser_->is_done()) return Handle();
    http::async_read(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Fail(ec);
      self->Handle();
    });
  }

  void Fail(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
        ec == http::error::partial_message || ec.category() == asio::error::get_system_category()) {
      return Close();
    }
    http::status status = http::status::bad_request;
    if (ec == http::error::header_limit) status = http::status::request_header_fields_too_large;
    if (ec == http::error::body_limit) status = http::status::payload_too_large;
    Response res = MakeTextError(status, std::to_string(static_cast<unsigned>(status)) + " " +
                                             std::string(http::obsolete_reason(status)) + "\n");
    // A body announced past the limit is refused as soon as the header is read, before the
    // parser counts the header as done.
    const bool headerRead = parser_ && (parser_->is_header_done() || ec == http::error::body_limit);
    const Request* req = headerRead ? &parser_->get() : nullptr;
    Send(std::move(res), req, 11, false, true);
  }

  void Handle() {
    Request req = parser_->release();
    parser_.reset();
    const auto hosts = req.count(http::field::host);
    if ((req.version() >= 11 && hosts != 1) || hosts > 1) {
      return Send(MakeTextError(http::status::bad_request, "400 Bad Request: missing or repeated Host header\n"), &req,
                  req.version(), false, true);
    }
    // The handler runs on a worker, never on this loop: a handler that takes long (a print job)
    // must not hold up the other connections that share the loop. Its time is its own; the
    // write limit starts once the answer is back.
    deadline_ = Clock::time_point::max();
    asio::post(workers_, [self = shared_from_this(), req = std::move(req)]() mutable {
      Response answer;
      try {
        answer = self->handler_(req);
      } catch (...) {
        answer = MakeTextError(http::status::internal_server_error, "500 Internal Server Error\n");
      }
      // Back to the loop, which owns the socket; the last reference to the session is dropped there too.
      asio::io_context& context = self->loop_.context;
      asio::post(context, [self = std::move(self), req = std::move(req), answer = std::move(answer)]() mutable {
        const bool head = req.method() == http::verb::head;
        self->Send(std::move(answer), &req, req.version(), head, !req.keep_alive());
      });
    });
  }

  void Send(Response res, const Request* req, unsigned requestVersion, bool head, bool close) {
    if (hook_) hook_(req, res);
    const unsigned status = res.result_int();
    if (status / 100 == 1 || status == 204 || status == 304) {
      res.body() = Bytes();
      res.erase(http::field::content_length);
    } else if (!res.has_content_length() && !res.chunked()) {
      res.content_length(res.body().size());
    }
    if (head) res.body() = Bytes();  // the headers still describe the full body
    res.set(http::field::date, FormatHttpDate(std::time(nullptr)));
    res.version(requestVersion >= 11 ? 11 : 10);
    res.keep_alive(!close);
    res_ = std::move(res);
    const bool errorClose = close && status >= 400;
    Expire(limits_.writeTimeout);
    http::async_write(socket_, res_, [self = shared_from_this(), close, errorClose](beast::error_code ec, std::size_t) {
      self->res_ = {};
      if (ec) return self->Close();
      if (errorClose) return self->Linger();
      if (close) return self->Close();
      self->WaitForRequest();
    });
  }

  // After an error answer, stop sending and drain for a short while, so that unread request
  // bytes do not turn the close into a reset that could destroy the answer before the client
  // reads it.
  void Linger() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    Expire(std::chrono::milliseconds(500));
    Drain();
  }

  void Drain() {
    buffer_.clear();
    socket_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return self->Close();
      self->Drain();
    });
  }

  void Close() {
    beast::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_send, ec);
    socket_.close(ec);
  }

  tcp::socket socket_;
  ConnectionSlot slot_;
  LoopState& loop_;
  asio::thread_pool& workers_;
  std::list<Session*>::iterator registration_;
  Clock::time_point deadline_ = Clock::time_point::max();
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Response res_;
  const Handler& handler_;
  const ResponseHook& hook_;
  const ServerLimits& limits_;
};

void Sweep(LoopState& loop, std::chrono::milliseconds interval) {
  loop.sweeper.expires_after(interval);
  loop.sweeper.async_wait([&loop, interval](beast::error_code ec) {
    if (ec) return;
    const auto now = Clock::now();
    for (auto it = loop.sessions.begin(); it != loop.sessions.end();) {
      Session* session = *it++;
      if (session->deadline() <= now) session->TimeOut();
    }
    Sweep(loop, interval);
  });
}

// Accept errors that mean "try again shortly" rather than "the listener is broken".
bool IsTemporaryAcceptError(const beast::error_code& ec) {
  return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory ||
         ec == asio::error::connection_aborted || ec == asio::error::interrupted || ec == asio::error::try_again ||
         ec == asio::error::connection_reset || ec.value() == EPROTO || ec.value() == ENFILE || ec.value() == EPERM ||
         ec.value() == ETIMEDOUT || ec.value() == EHOSTUNREACH || ec.value() == ENETUNREACH;
}

// The total cap, lowered to fit the open-files limit: a connection holds its socket and, while it
// answers, the file it sends (one at a time), so each counts as two descriptors; the listener and
// the rest of the process keep room besides.
std::size_t FitConnectionTotal(std::size_t wanted) {
  const std::uint64_t files = OpenFileLimit();
  if (files == 0) return wanted;
  const std::uint64_t room = files > 512 ? files - 256 : files / 2;
  return static_cast<std::size_t>(std::min<std::uint64_t>(wanted, room / 2));
}

}  // namespace

HttpServer::HttpServer(Handler handler, ServerLimits limits, ResponseHook hook)
    : handler_(std::move(handler)),
      limits_(limits),
      hook_(std::move(hook)),
      connections_(FitConnectionTotal(limits.maxConnections), limits.maxConnectionsPerClient),
      loops_([&] {
        std::vector<std::unique_ptr<LoopState>> loops;
        const unsigned n = limits.threads ? limits.threads : std::max(2u, std::thread::hardware_concurrency());
        // One more than the serving loops: the first only accepts.
        for (unsigned i = 0; i <= n; ++i) loops.push_back(std::make_unique<LoopState>());
        return loops;
      }()),
      workers_(std::make_unique<asio::thread_pool>(loops_.size() - 1)),
      acceptor_(loops_[0]->context) {}

HttpServer::~HttpServer() { Stop(); }

Status HttpServer::Listen(const std::string& listenAddress) {
  listenAddress_ = listenAddress;
  const std::string prefix = "listen tcp " + listenAddress + ": ";
  const auto colon = listenAddress.rfind(':');
  if (colon == std::string::npos) return Fail(prefix + "missing port in address");
  std::string host = listenAddress.substr(0, colon);
  const std::string portText = listenAddress.substr(colon + 1);
  unsigned long port = 0;
  if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos ||
      (port = std::stoul(portText)) > 65535)
    return Fail(prefix + "invalid port \"" + portText + "\"");
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);

  std::vector<tcp::endpoint> candidates;
  beast::error_code ec;
  if (host.empty()) {
    // Every interface: dual-stack IPv6 when the machine has it, else IPv4.
    candidates.emplace_back(asio::ip::address_v6::any(), port);
    candidates.emplace_back(asio::ip::address_v4::any(), port);
  } else if (auto addr = asio::ip::make_address(host, ec); !ec) {
    candidates.emplace_back(addr, port);
  } else {
    tcp::resolver resolver(loops_[0]->context);
    auto results = resolver.resolve(host, portText, ec);
    if (ec) return Fail(prefix + "lookup " + host + ": " + ec.message());
    for (const auto& r : results) candidates.push_back(r.endpoint());
  }

  std::string lastError = prefix + "no address to listen on";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const auto& ep = candidates[i];
    tcp::acceptor acceptor(loops_[0]->context);
    OpenUninherited(acceptor, ep.protocol(), ec);
    if (ec) {
      lastError = prefix + "socket: " + ec.message();
      continue;
    }
    SetListenerReuse(acceptor, ec);
    if (ep.address().is_v6() && host.empty()) acceptor.set_option(asio::ip::v6_only(false), ec);
    acceptor.bind(ep, ec);
    if (ec) {
      lastError = prefix + "bind: " + ec.message();
      if (ec == asio::error::address_in_use || ec == asio::error::access_denied) return Fail(lastError);
      continue;
    }
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      lastError = prefix + "listen: " + ec.message();
      if (ec == asio::error::address_in_use) return Fail(lastError);
      continue;
    }
    acceptor_ = std::move(acceptor);
    return {};
  }
  return Fail(lastError);
}

unsigned short HttpServer::Port() const {
  beast::error_code ec;
  auto ep = acceptor_.local_endpoint(ec);
  return ec ? 0 : ep.port();
}

#ifdef _WIN32
// Windows: one overlapped accept at a time. Asio waits for readiness there with a zero-byte
// receive, which a listening socket refuses, so the readiness loop below cannot be used; the
// handle is made non-inheritable right after the accept.
void HttpServer::Accept() {
  LoopState& loop = NextLoop();
  acceptor_.async_accept(loop.context, [this, &loop](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      if (AcceptFailed(ec)) Accept();
      return;
    }
    ClearInheritance(socket);
    Admit(std::move(socket), loop);
    Accept();
  });
}
#else
void HttpServer::Accept() {
  acceptor_.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (ec == asio::error::operation_aborted) return;
    if (ec) {
      std::lock_guard lock(errorMu_);
      fatalError_ = "accept tcp " + listenAddress_ + ": " + ec.message();
      Stop();
      return;
    }
    AcceptWaiting();
  });
}

// Takes the connections that wait, a bounded batch at a time so that this loop's own
// connections and timers still get their turn, then waits for more.
void HttpServer::AcceptWaiting() {
  for (int batch = 0; batch < 64; ++batch) {
    LoopState& loop = NextLoop();
    beast::error_code ec;
    tcp::socket socket = AcceptUninherited(acceptor_, loop.context, ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) break;
    if (ec) {
      AcceptFailed(ec);
      return;
    }
    Admit(std::move(socket), loop);
  }
  Accept();
}
#endif

// A failed accept: a broken listener ends the server (false); a temporary shortage (out of
// descriptors or similar) backs off, 5 ms doubling to 1 s, instead of spinning, then accepts
// again from a timer (false too: the caller must not accept at once).
bool HttpServer::AcceptFailed(const beast::error_code& ec) {
  if (!IsTemporaryAcceptError(ec)) {
    std::lock_guard lock(errorMu_);
    fatalError_ = "accept tcp " + listenAddress_ + ": " + ec.message();
    Stop();
    return false;
  }
  acceptBackoffMs_ = acceptBackoffMs_ == 0 ? 5 : std::min(acceptBackoffMs_ * 2, 1000);
  auto timer = std::make_shared<asio::steady_timer>(loops_[0]->context, std::chrono::milliseconds(acceptBackoffMs_));
  timer->async_wait([this, timer](beast::error_code) { Accept(); });
  return false;
}

// The serving loop for the next connection, in turn.
LoopState& HttpServer::NextLoop() {
  const std::size_t serving = loops_.size() - 1;  // loops 1..n; loop 0 accepts
  LoopState& loop = *loops_[1 + nextLoop_ % serving];
  nextLoop_ = (nextLoop_ + 1) % serving;
  return loop;
}

// Hands an accepted connection to `loop` unless it is past a cap.
void HttpServer::Admit(tcp::socket socket, LoopState& loop) {
  acceptBackoffMs_ = 0;
  beast::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  std::optional<ConnectionSlot> slot = ec ? std::nullopt : connections_.Take(peer.address());
  if (!slot) {
    // Past a cap (or already gone): closed at once, so that it holds no descriptor.
    socket.close(ec);
    return;
  }
  socket.set_option(tcp::no_delay(true), ec);
  // The connection lives on its own loop's thread from here on.
  asio::post(loop.context, [this, &loop, socket = std::move(socket), slot = std::move(*slot)]() mutable {
    std::make_shared<Session>(std::move(socket), std::move(slot), loop, *workers_, handler_, hook_, limits_)->Start();
  });
}

Status HttpServer::Run() {
  if (!acceptor_.is_open()) return Fail("listen tcp " + listenAddress_ + ": not listening");
  Accept();
  const auto shortest = std::min({limits_.idleTimeout, limits_.requestTimeout, limits_.writeTimeout});
  const auto interval = std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
  for (auto& loop : loops_) {
    busy.push_back(asio::make_work_guard(loop->context));
    asio::post(loop->context, [&loop = *loop, interval] { Sweep(loop, interval); });
  }
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < loops_.size(); ++i) pool.emplace_back([this, i] { loops_[i]->context.run(); });
  loops_[0]->context.run();
  Stop();  // one loop ended: end them all
  for (auto& t : pool) t.join();
  std::lock_guard lock(errorMu_);
  if (fatalError_) return Fail(*fatalError_);
  return {};
}

void HttpServer::Stop() {
  for (auto& loop : loops_) loop->context.stop();
}

}  // namespace korvane::net
