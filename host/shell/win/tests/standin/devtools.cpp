/*
 * A DevTools client over a WebSocket. Connecting is synchronous; afterwards one thread runs the
 * I/O loop, which reads messages, matches replies to requests by id and passes events to the sink.
 * Send may be called from other threads because it only queues work for the loop, where the
 * pending replies and the outbox are used. Call builds a blocking request on top of Send.
 */
#include "standin/devtools.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <future>

#include "standin/calls.h"

namespace standin {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using nlohmann::json;

DevTools::DevTools() : ws_(io_) {}

DevTools::~DevTools() {
  io_.stop();
  if (thread_.joinable()) thread_.detach();  // only at process end; Close joins it otherwise
}

std::shared_ptr<DevTools> DevTools::Connect(const std::string& url, EventSink events, std::function<void()> closed,
                                            std::string& error) {
  // ws://host:port/path
  const std::string scheme = "ws://";
  if (url.rfind(scheme, 0) != 0) {
    error = "not a ws:// address: " + url;
    return nullptr;
  }
  const auto slash = url.find('/', scheme.size());
  const std::string hostPort = url.substr(scheme.size(), slash - scheme.size());
  const std::string target = slash == std::string::npos ? "/" : url.substr(slash);
  const auto colon = hostPort.rfind(':');
  if (colon == std::string::npos) {
    error = "no port in " + url;
    return nullptr;
  }
  // Owned by a shared_ptr from the start, since Read calls shared_from_this.
  auto client = std::shared_ptr<DevTools>(new DevTools());
  try {
    tcp::resolver resolver(client->io_);
    asio::connect(client->ws_.next_layer(), resolver.resolve(hostPort.substr(0, colon), hostPort.substr(colon + 1)));
    // Allows messages of up to 64 MiB; a larger one fails the read and so ends the connection.
    client->ws_.read_message_max(64 * 1024 * 1024);
    client->ws_.handshake(hostPort, target);
  } catch (const std::exception& e) {
    error = std::string("cannot reach the browser's DevTools at ") + url + ": " + e.what();
    return nullptr;
  }
  client->events_ = std::move(events);
  client->closed_ = std::move(closed);
  // The first read has to be queued before the thread starts: run() returns at once when there is
  // no work.
  client->Read();
  client->thread_ = std::thread([c = client.get()] { c->io_.run(); });
  return client;
}

void DevTools::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
    if (ec) {
      self->Ended();
      return;
    }
    const std::string text = boost::beast::buffers_to_string(self->buffer_.data());
    // Emptied before the next read, which would otherwise append its message to this one.
    self->buffer_.consume(self->buffer_.size());
    self->Dispatch(text);
    self->Read();
  });
}

void DevTools::Dispatch(const std::string& text) {
  // Parsing without exceptions: broken text gives a discarded value, which is not an object and is
  // ignored.
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  if (message.contains("id")) {
    const auto found = pending_.find(message["id"].get<long long>());
    if (found == pending_.end()) return;
    // Taken out of the map before it is called, so each reply runs at most once.
    Reply reply = std::move(found->second);
    pending_.erase(found);
    if (message.contains("error"))
      reply(json(), message["error"].value("message", std::string("DevTools error")));
    else
      reply(message.value("result", json::object()), "");
    return;
  }
  if (message.contains("method") && events_)
    events_(message["method"].get<std::string>(), message.value("params", json::object()),
            message.value("sessionId", std::string()));
}

void DevTools::Ended() {
  // A failed read and a failed write can both arrive here; only the first answers the waiting
  // replies and reports the end.
  if (ended_) return;
  ended_ = true;
  for (auto& [id, reply] : pending_) reply(json(), "the DevTools connection ended");
  pending_.clear();
  if (closed_) closed_();
}

void DevTools::Send(const std::string& method, json params, const std::string& session, Reply reply, int delayMs) {
  // Runs on the loop's thread, so ids, pending replies and the outbox need no lock. Ids are given
  // out here, not when Send is called, so a delayed message is numbered when it is due and later
  // ones may overtake it.
  auto send = [self = shared_from_this(), method, params = std::move(params), session, reply = std::move(reply)] {
    if (self->ended_) {
      if (reply) reply(json(), "the DevTools connection ended");
      return;
    }
    const long long id = self->nextId_++;
    json message{{"id", id}, {"method", method}, {"params", params}};
    if (!session.empty()) message["sessionId"] = session;
    if (reply) self->pending_.emplace(id, reply);
    self->outbox_.push_back(message.dump());
    // Exactly one entry means that no write is under way. With more, the running write's
    // completion goes on to the next, as a WebSocket stream allows only one write at a time.
    if (self->outbox_.size() == 1) self->Write();
  };
  if (delayMs <= 0) {
    asio::post(io_, std::move(send));
    return;
  }
  auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(delayMs));
  // The handler holds the timer itself; without that the timer would be destroyed on return and
  // its wait cancelled.
  timer->async_wait([timer, send = std::move(send)](boost::beast::error_code) { send(); });
}

void DevTools::Write() {
  ws_.text(true);
  // The buffer only refers to the text, so the entry stays at the front until the write has
  // completed.
  ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](boost::beast::error_code ec, std::size_t) {
    if (ec) {
      self->Ended();
      return;
    }
    self->outbox_.pop_front();
    if (!self->outbox_.empty()) self->Write();
  });
}

json DevTools::Call(const std::string& method, json params, const std::string& session, std::string& error) {
  // Shared with the reply, so that an answer arriving after the timeout still finds a promise to
  // set.
  auto answer = std::make_shared<std::promise<std::pair<json, std::string>>>();
  auto future = answer->get_future();
  Send(method, std::move(params), session, [answer](const json& result, const std::string& e) {
    answer->set_value({result, e});
  });
  // Blocks the caller for up to 15 seconds. It must not be called on the loop's thread, which
  // would then wait for an answer that only it can read.
  if (future.wait_for(std::chrono::seconds(15)) != std::future_status::ready) {
    error = method + ": no answer from the browser";
    return json();
  }
  auto [result, e] = future.get();
  error = e;
  return result;
}

void DevTools::Close() {
  asio::post(io_, [self = shared_from_this()] {
    self->closed_ = nullptr;  // a close asked for is not a crash
    if (!self->ended_) {
      boost::beast::error_code ignored;
      self->ws_.next_layer().close(ignored);
    }
  });
  // A thread cannot join itself, so a Close that comes from one of the loop's own callbacks skips
  // this.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    io_.stop();  // the read is cancelled by the socket's close above or by stopping the loop
    thread_.join();
  }
}

}  // namespace standin
