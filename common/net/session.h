#pragma once
// One connection of the HTTP server (internal to it): reading a request within its deadlines,
// handing it to the handler (on the loop, on the worker pool, or as a wait on the loop), and
// writing the answer, for as long as the connection is kept alive. Every session lives on one
// loop's thread; the loop's sweeper checks its deadlines a few times a second.

#include "net/http_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <list>
#include <memory>
#include <optional>

namespace korvane::net {

class Session;

// One event loop, run by one thread, with the connections it serves. Time limits are coarse:
// each connection keeps a deadline, and a sweeper closes the overdue ones a few times a second,
// which costs no system call per read or write.
struct LoopState {
  std::list<Session*> sessions;  // declared first: the context's shutdown destroys sessions
  boost::asio::io_context context{1};
  boost::asio::steady_timer sweeper{context};
};

// What every session of one server shares; outlives them all.
struct SessionShared {
  Responder handler;
  ResponseHook hook;
  ServerLimits limits;
  boost::asio::thread_pool* workers = nullptr;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::chrono::steady_clock;

  Session(boost::asio::ip::tcp::socket socket, ConnectionSlot slot, LoopState& loop, const SessionShared& shared);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void Start() { WaitForRequest(); }
  // From the loop's sweeper: closes the connection past its deadline, and lets a request that is
  // still arriving after ServerLimits::giveWayAfter give its place away.
  void Sweep(Clock::time_point now);

 private:
  enum class Phase { Idle, Arriving, Working, Waiting, Writing, Closing };
  // What a read for a new request (or one made while a request waits) takes at most.
  static constexpr std::size_t kReadSize = 4096;

  void WaitForRequest();
  void ReadHeader();
  void OnHeader();
  void ReadBody();
  void Fail(boost::beast::error_code ec);
  void Handle();
  void Dispatch(net::Reply reply, Request request);
  void Send(Response res, const Request* req, unsigned requestVersion, bool head, bool close);
  void Linger();
  void Drain();
  void Close();
  void TimeOut();

  // While a wait lasts, the connection is read (a client that closes ends it at once) and a
  // timer bounds it.
  void BeginWait(std::shared_ptr<Wait> wait, Request request);
  void WatchPeer();
  void EndWait(bool early);
  void AnswerWait();
  void Gone();

  // Offers the connection's place to a connection past a cap (Evicted runs when it is taken),
  // or keeps it.
  void GiveWay();
  void Keep();
  void Evicted();

  boost::asio::ip::tcp::socket socket_;
  ConnectionSlot slot_;
  LoopState& loop_;
  const SessionShared& shared_;
  const ServerLimits& limits_;
  std::list<Session*>::iterator registration_;
  Phase phase_ = Phase::Idle;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point requestStart_{}, requestDeadline_{}, bodyStart_{};
  std::uint64_t bodyBytes_ = 0;
  bool givingWay_ = false;  // the slot is on offer
  bool evicted_ = false;    // the slot was taken: close once the answer under way is written
  boost::beast::flat_buffer buffer_;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  Response res_;
  // The wait under way, its request, its timer and whether the peer is being read meanwhile.
  std::shared_ptr<Wait> wait_;
  std::optional<Request> waiting_;
  boost::asio::steady_timer waitTimer_;
  bool watching_ = false;
  bool answerDue_ = false, closeAfterAnswer_ = false;
};

}  // namespace korvane::net
