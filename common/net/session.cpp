// One connection of the HTTP server: read a request (idle limit until its first byte, then the
// header and request deadlines and the body's minimum rate), answer it, and go on while the
// connection is kept alive. A request answered by a Wait is held here, on the loop.

#include "net/session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <algorithm>

#include "net/http_date.h"

namespace korvane::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// The read buffer's least size.
constexpr std::size_t kMinBuffer = 8 * 1024;

net::Reply Respond(const Responder& handler, const Request& req) {
  try {
    return handler(req);
  } catch (...) {
    return MakeTextError(http::status::internal_server_error, "500 Internal Server Error\n");
  }
}

}  // namespace

Session::Session(tcp::socket socket, ConnectionSlot slot, LoopState& loop, const SessionShared& shared)
    : socket_(std::move(socket)),
      slot_(std::move(slot)),
      loop_(loop),
      shared_(shared),
      limits_(shared.limits),
      // Whatever the parser has not yet taken stays here: the header, a chunk's size line with
      // its extensions, the trailer. Bounding the buffer bounds them all; past it the request is
      // refused (the header with 431, the rest with 400).
      buffer_(std::max<std::size_t>(limits_.headerLimit, kMinBuffer)),
      waitTimer_(loop.context) {
  registration_ = loop_.sessions.insert(loop_.sessions.end(), this);
}

Session::~Session() {
  if (wait_) wait_->End();
  loop_.sessions.erase(registration_);
}

void Session::Sweep(Clock::time_point now) {
  if (deadline_ <= now) return TimeOut();
  if (phase_ == Phase::Arriving && !givingWay_ && now - requestStart_ >= limits_.giveWayAfter) GiveWay();
}

void Session::TimeOut() {
  deadline_ = Clock::time_point::max();
  beast::error_code ec;
  socket_.close(ec);  // ends the pending operation with an error
}

void Session::GiveWay() {
  givingWay_ = true;
  slot_.Idle([weak = weak_from_this(), &context = loop_.context] {
    asio::post(context, [weak] {
      if (auto self = weak.lock()) self->Evicted();
    });
  });
}

void Session::Keep() {
  if (!givingWay_) return;
  givingWay_ = false;
  slot_.Busy();
}

void Session::Evicted() {
  if (phase_ == Phase::Waiting) return EndWait(true);  // answered now; its client asks again
  if (phase_ == Phase::Writing) {
    evicted_ = true;  // the answer goes out whole first
    return;
  }
  TimeOut();
}

void Session::WaitForRequest() {
  if (buffer_.size() > 0) return ReadHeader();  // a pipelined request is already here
  phase_ = Phase::Idle;
  deadline_ = Clock::now() + limits_.idleTimeout;
  GiveWay();
  socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->Close();
    self->buffer_.commit(n);
    self->ReadHeader();
  });
}

void Session::ReadHeader() {
  phase_ = Phase::Arriving;
  Keep();
  parser_.emplace();
  parser_->header_limit(limits_.headerLimit);
  parser_->body_limit(limits_.bodyLimit);
  requestStart_ = Clock::now();
  requestDeadline_ = requestStart_ + limits_.requestTimeout;
  deadline_ = std::min(requestDeadline_, requestStart_ + limits_.headerTimeout);
  http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Fail(ec);
    self->OnHeader();
  });
}

void Session::OnHeader() {
  const auto& req = parser_->get();
  // A body whose framing the parser does not take as chunked (a last coding other than
  // "chunked", or a length beside the codings) cannot be delimited: reading on would take the
  // body for the next request.
  if (req.count(http::field::transfer_encoding) > 0 &&
      (!parser_->chunked() || req.count(http::field::content_length) > 0)) {
    return Send(MakeTextError(http::status::bad_request, "400 Bad Request: unsupported Transfer-Encoding\n"), &req, 11,
                false, true);
  }
  bodyStart_ = Clock::now();
  bodyBytes_ = 0;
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

void Session::ReadBody() {
  if (parser_->is_done()) return Handle();
  // Past its grace, the body must have kept the minimum rate: each byte buys it a little time,
  // within the request's own deadline.
  auto due = requestDeadline_;
  if (limits_.minBodyRate > 0)
    due = std::min(due,
                   bodyStart_ + limits_.bodyGrace + std::chrono::milliseconds(bodyBytes_ * 1000 / limits_.minBodyRate));
  deadline_ = due;
  http::async_read_some(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    if (ec) return self->Fail(ec);
    self->bodyBytes_ += n;
    self->ReadBody();
  });
}

void Session::Fail(beast::error_code ec) {
  if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::eof ||
      ec == http::error::partial_message || ec.category() == asio::error::get_system_category()) {
    return Close();
  }
  http::status status = http::status::bad_request;
  if (ec == http::error::header_limit) status = http::status::request_header_fields_too_large;
  if (ec == http::error::body_limit) status = http::status::payload_too_large;
  Response res = MakeTextError(
      status, std::to_string(static_cast<unsigned>(status)) + " " + std::string(http::obsolete_reason(status)) + "\n");
  // A body announced past the limit is refused as soon as the header is read, before the
  // parser counts the header as done.
  const bool headerRead = parser_ && (parser_->is_header_done() || ec == http::error::body_limit);
  const Request* req = headerRead ? &parser_->get() : nullptr;
  Send(std::move(res), req, 11, false, true);
}

void Session::Handle() {
  Request req = parser_->release();
  parser_.reset();
  Keep();
  phase_ = Phase::Working;
  const auto hosts = req.count(http::field::host);
  if ((req.version() >= 11 && hosts != 1) || hosts > 1) {
    return Send(MakeTextError(http::status::bad_request, "400 Bad Request: missing or repeated Host header\n"), &req,
                req.version(), false, true);
  }
  if (!limits_.onPool || !limits_.onPool(req)) {
    net::Reply reply = Respond(shared_.handler, req);  // before `req` is moved away
    return Dispatch(std::move(reply), std::move(req));
  }
  // A handler that may block runs on a worker, never on this loop, so that it does not hold up
  // the other connections that share the loop. Its time is its own; the write limit starts
  // once the answer is back.
  deadline_ = Clock::time_point::max();
  asio::post(*shared_.workers, [self = shared_from_this(), req = std::move(req)]() mutable {
    net::Reply reply = Respond(self->shared_.handler, req);
    // Back to the loop, which owns the socket; the last reference to the session is dropped there too.
    asio::io_context& context = self->loop_.context;
    asio::post(context, [self = std::move(self), req = std::move(req), reply = std::move(reply)]() mutable {
      self->Dispatch(std::move(reply), std::move(req));
    });
  });
}

void Session::Dispatch(net::Reply reply, Request req) {
  if (reply.waits()) return BeginWait(reply.wait(), std::move(req));
  const bool head = req.method() == http::verb::head;
  Send(std::move(reply.response()), &req, req.version(), head, !req.keep_alive());
}

void Session::Send(Response res, const Request* req, unsigned requestVersion, bool head, bool close) {
  phase_ = Phase::Writing;
  if (shared_.hook) shared_.hook(req, res);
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
  res.keep_alive(!close && !evicted_);
  res_ = std::move(res);
  const bool errorClose = close && status >= 400;
  deadline_ = Clock::now() + limits_.writeTimeout;
  http::async_write(socket_, res_, [self = shared_from_this(), close, errorClose](beast::error_code ec, std::size_t) {
    self->res_ = {};
    if (ec) return self->Close();
    if (errorClose) return self->Linger();
    if (close || self->evicted_) return self->Close();
    self->WaitForRequest();
  });
}

// After an error answer, stop sending and drain for a short while, so that unread request
// bytes do not turn the close into a reset that could destroy the answer before the client
// reads it.
void Session::Linger() {
  phase_ = Phase::Closing;
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  deadline_ = Clock::now() + std::chrono::milliseconds(500);
  Drain();
}

void Session::Drain() {
  buffer_.clear();
  socket_.async_read_some(buffer_.prepare(kReadSize), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) return self->Close();
    self->Drain();
  });
}

void Session::Close() {
  phase_ = Phase::Closing;
  deadline_ = Clock::time_point::max();
  beast::error_code ec;
  socket_.shutdown(tcp::socket::shutdown_send, ec);
  socket_.close(ec);
}

}  // namespace korvane::net
