// The part of a connection's session that holds a request answered by a Wait: the timer, the
// reading that sees a client close, and the answer once the wait ends.

#include "net/session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <algorithm>

namespace korvane::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// A waiting request costs its socket, this timer and the Wait's own listening: no thread. Its
// connection gives way to a new one that needs the place (the wait is then answered early and
// the connection closed), and a client that closes ends the wait at once.
void Session::BeginWait(std::shared_ptr<Wait> wait, Request request) {
  phase_ = Phase::Waiting;
  deadline_ = Clock::time_point::max();
  wait_ = std::move(wait);
  waiting_ = std::move(request);
  answerDue_ = closeAfterAnswer_ = false;
  waitTimer_.expires_after(wait_->limit());
  waitTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (!ec) self->EndWait(false);
  });
  wait_->Begin([weak = weak_from_this(), &context = loop_.context] {
    asio::post(context, [weak] {
      if (auto self = weak.lock()) self->EndWait(false);
    });
  });
  GiveWay();
  WatchPeer();
}

// Reads while the request waits, so that a client that closes is seen at once. What it sends
// meanwhile (a pipelined request) is kept for later, up to the buffer's bound.
void Session::WatchPeer() {
  if (buffer_.size() >= buffer_.max_size()) return;
  const std::size_t room = std::min(kReadSize, buffer_.max_size() - buffer_.size());
  watching_ = true;
  socket_.async_read_some(buffer_.prepare(room), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
    self->watching_ = false;
    if (!ec) self->buffer_.commit(n);
    if (self->answerDue_) return self->AnswerWait();
    if (self->phase_ != Phase::Waiting) return;
    if (ec) return self->Gone();
    self->WatchPeer();
  });
}

void Session::EndWait(bool early) {
  if (phase_ != Phase::Waiting || answerDue_) return;
  answerDue_ = true;
  closeAfterAnswer_ = early;
  waitTimer_.cancel();
  if (!watching_) return AnswerWait();
  beast::error_code ec;
  socket_.cancel(ec);  // the read ends, and answers
}

void Session::AnswerWait() {
  Keep();
  wait_->End();
  Response res;
  try {
    res = wait_->Answer();
  } catch (...) {
    res = MakeTextError(http::status::internal_server_error, "500 Internal Server Error\n");
  }
  wait_.reset();
  Request req = std::move(*waiting_);
  waiting_.reset();
  const bool head = req.method() == http::verb::head;
  Send(std::move(res), &req, req.version(), head, closeAfterAnswer_ || !req.keep_alive());
}

void Session::Gone() {
  wait_->End();
  wait_.reset();
  waiting_.reset();
  waitTimer_.cancel();
  Close();
}

}  // namespace korvane::net
