// The HTTP server: its event loops (one accepts, the others serve), each loop's sweeper of
// overdue connections, the worker pool for handlers that may block, and the small helpers
// for building answers.
#include "net/http_server.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "net/descriptors.h"
#include "net/listener.h"
#include "net/session.h"

namespace korvane::net {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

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

Response Await(Reply reply) {
  if (!reply.waits()) return std::move(reply.response());
  const std::shared_ptr<Wait> wait = reply.wait();
  auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
  auto ready = std::make_shared<bool>(false);
  wait->Begin([state, ready] {
    std::lock_guard lock(state->first);
    *ready = true;
    state->second.notify_all();
  });
  {
    std::unique_lock lock(state->first);
    state->second.wait_for(lock, wait->limit(), [&] { return *ready; });
  }
  wait->End();
  return wait->Answer();
}

namespace {

using Clock = std::chrono::steady_clock;

void Sweep(LoopState& loop, std::chrono::milliseconds interval) {
  loop.sweeper.expires_after(interval);
  loop.sweeper.async_wait([&loop, interval](boost::system::error_code ec) {
    if (ec) return;
    const auto now = Clock::now();
    for (auto it = loop.sessions.begin(); it != loop.sessions.end();) {
      Session* session = *it++;
      session->Sweep(now);
    }
    Sweep(loop, interval);
  });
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

std::vector<std::unique_ptr<LoopState>> MakeLoops(unsigned threads) {
  std::vector<std::unique_ptr<LoopState>> loops;
  const unsigned n = threads ? threads : std::max(2u, std::thread::hardware_concurrency());
  // One more than the serving loops: the first only accepts.
  for (unsigned i = 0; i <= n; ++i) loops.push_back(std::make_unique<LoopState>());
  return loops;
}

}  // namespace

struct HttpServer::Impl {
  Impl(Responder handler, ServerLimits limits, ResponseHook hook)
      : shared{std::move(handler), std::move(hook), std::move(limits), nullptr},
        connections(FitConnectionTotal(shared.limits.maxConnections), shared.limits.maxConnectionsPerClient),
        loops(MakeLoops(shared.limits.threads)),
        workers(std::make_unique<asio::thread_pool>(loops.size() - 1)),
        listener(
            loops[0]->context, connections, [this]() -> LoopState& { return NextLoop(); },
            [this](tcp::socket socket, ConnectionSlot slot, LoopState& loop) {
              // The connection lives on its own loop's thread from here on.
              asio::post(loop.context, [this, &loop, socket = std::move(socket), slot = std::move(slot)]() mutable {
                std::make_shared<Session>(std::move(socket), std::move(slot), loop, shared)->Start();
              });
            },
            [this](std::string error) {
              std::lock_guard lock(errorMu);
              fatalError = std::move(error);
              Stop();
            }) {
    shared.workers = workers.get();
  }

  // The serving loop for the next connection, in turn (loops 1..n; loop 0 accepts).
  LoopState& NextLoop() {
    const std::size_t serving = loops.size() - 1;
    LoopState& loop = *loops[1 + nextLoop % serving];
    nextLoop = (nextLoop + 1) % serving;
    return loop;
  }

  void Stop() {
    for (auto& loop : loops) loop->context.stop();
  }

  SessionShared shared;
  ConnectionLimits connections;  // before the loops: their sessions give their slots back here
  // One event loop per thread, each with its own connections: no locking between threads on
  // the hot path.
  std::vector<std::unique_ptr<LoopState>> loops;
  std::size_t nextLoop = 0;
  // Runs the handlers that may block; declared after the loops, so it is joined first (its tasks
  // post to them).
  std::unique_ptr<asio::thread_pool> workers;
  Listener listener;
  std::mutex errorMu;
  std::optional<std::string> fatalError;  // why a broken listener ended the server
};

HttpServer::HttpServer(Responder handler, ServerLimits limits, ResponseHook hook)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(limits), std::move(hook))) {}

HttpServer::~HttpServer() { Stop(); }

Status HttpServer::Listen(const std::string& listenAddress) { return impl_->listener.Listen(listenAddress); }

unsigned short HttpServer::Port() const { return impl_->listener.Port(); }

const ConnectionLimits& HttpServer::connections() const { return impl_->connections; }

Status HttpServer::Run() {
  Impl& s = *impl_;
  if (!s.listener.listening()) return Fail("listen tcp " + s.listener.address() + ": not listening");
  s.listener.Accept();
  const ServerLimits& limits = s.shared.limits;
  const auto shortest = std::min(
      {limits.idleTimeout, limits.headerTimeout, limits.requestTimeout, limits.giveWayAfter, limits.writeTimeout});
  const auto interval = std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(250));
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> busy;
  for (auto& loop : s.loops) {
    busy.push_back(asio::make_work_guard(loop->context));
    asio::post(loop->context, [&loop = *loop, interval] { Sweep(loop, interval); });
  }
  std::vector<std::thread> pool;
  for (std::size_t i = 1; i < s.loops.size(); ++i) pool.emplace_back([&s, i] { s.loops[i]->context.run(); });
  s.loops[0]->context.run();
  Stop();  // one loop ended: end them all
  for (auto& t : pool) t.join();
  std::lock_guard lock(s.errorMu);
  if (s.fatalError) return Fail(*s.fatalError);
  return {};
}

void HttpServer::Stop() { impl_->Stop(); }

}  // namespace korvane::net
