#pragma once
// The core's hand-off to the UI thread, over Engine::RunOnUiThread.

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "shell/engine.h"

namespace korvane::shell {

class UiThread {
 public:
  // Constructed on the thread that runs the engine's loop.
  explicit UiThread(Engine& engine) : engine_(engine), id_(std::this_thread::get_id()) {}

  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

  // Queues `task` and returns at once.
  void Post(std::function<void()> task) { engine_.RunOnUiThread(std::move(task)); }

  // Runs `task` on the UI thread and waits for its value (at once when already there).
  template <class T>
  T Call(std::function<T()> task) {
    if (IsCurrent()) return task();
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    Post([promise, task = std::move(task)] { promise->set_value(task()); });
    return future.get();
  }

 private:
  Engine& engine_;
  std::thread::id id_;
};

}  // namespace korvane::shell
