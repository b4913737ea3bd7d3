#pragma once
// The host's half of a page call: a message from the page runtime is checked for its origin,
// dispatched on a thread of its own (a dialog call may wait for the operator for long), and
// its reply is posted back to the page on the UI thread, where the runtime settles the promise.

#include <atomic>
#include <string>
#include <string_view>

#include "shell/binding.h"
#include "shell/engine.h"
#include "shell/ui_thread.h"

namespace korvane::shell {

class PageBridge {
 public:
  // `dispatcher` is complete before the first message; `closing` set once the loop is ending.
  PageBridge(Engine& engine, UiThread& ui, const Dispatcher& dispatcher, std::string startOrigin,
             const std::atomic<bool>& closing);

  // UI thread. Messages whose source is not the start origin are dropped unanswered.
  void Receive(std::string_view sourceUri, std::string message);

 private:
  Engine& engine_;
  UiThread& ui_;
  const Dispatcher& dispatcher_;
  std::string startOrigin_;
  const std::atomic<bool>& closing_;
};

}  // namespace korvane::shell
