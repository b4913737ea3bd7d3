#pragma once
// A client of the browser's DevTools protocol over its WebSocket (Boost.Beast), reading on a thread
// of its own. Replies and events arrive on that thread; the stand-in hands them to the UI thread.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace standin {

class DevTools : public std::enable_shared_from_this<DevTools> {
 public:
  // result, or an error text (empty on success)
  using Reply = std::function<void(const nlohmann::json& result, const std::string& error)>;
  using EventSink =
      std::function<void(const std::string& method, const nlohmann::json& params, const std::string& session)>;

  // Connects to ws://host:port/path (blocking, so never on the UI thread) and starts reading.
  // `closed` runs once when the connection ends (the browser process is gone or Close was called).
  static std::shared_ptr<DevTools> Connect(const std::string& url, EventSink events, std::function<void()> closed,
                                           std::string& error);
  ~DevTools();

  // Sends a command, after `delayMs` when given; `reply` runs on the reader thread.
  void Send(const std::string& method, nlohmann::json params, const std::string& session = {}, Reply reply = {},
            int delayMs = 0);
  // Sends and waits for the reply, at most 15 s; never on the UI thread.
  nlohmann::json Call(const std::string& method, nlohmann::json params, const std::string& session, std::string& error);
  // Closes the connection and joins the reader thread; not from a reply or event.
  void Close();

 private:
  DevTools();
  void Read();
  void Write();
  void Dispatch(const std::string& text);
  void Ended();

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  boost::beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;      // reader thread only
  std::map<long long, Reply> pending_;  // reader thread only
  long long nextId_ = 1;                // reader thread only
  bool ended_ = false;                  // reader thread only
  EventSink events_;
  std::function<void()> closed_;
  std::thread thread_;
};

}  // namespace standin
