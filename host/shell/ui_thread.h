#pragma once
// The core's hand-off to the UI thread, over Engine::RunOnUiThread.

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "shell/engine.h"
#include "base/result.h"

namespace korvane::shell {

class UiThread {
 public:
  // Constructed on the thread that runs the engine's loop.
  explicit UiThread(Engine& engine) : engine_(engine), id_(std::this_thread::get_id()) {}

  bool IsCurrent() const { return std::this_thread::get_id() == id_; }

  // Queues `task` and returns at once.
  void Post(std::function<void()> task) { engine_.RunOnUiThread(std::move(task)); }

  // Runs `task` on the UI thread and waits for its result (at once when already there). A task
  // the engine drops unrun (it could not be queued, or the loop has ended) gives an error rather
  // than leaving the waiter without an answer.
  template <class T>
  Result<T> Call(std::function<Result<T>()> task) {
    if (IsCurrent()) return task();
    auto answer = std::make_shared<Answer<T>>();
    auto future = answer->promise.get_future();
    // The queued task holds the only reference, so its destruction unrun is what settles it.
    Post([answer = std::move(answer), task = std::move(task)] { answer->Settle(task()); });
    return future.get();
  }

 private:
  // Settles the waiter exactly once: with the task's result, or with an error when the last
  // copy of the queued task is destroyed without having run.
  template <class T>
  struct Answer {
    std::promise<Result<T>> promise;
    std::once_flag settled;
    void Settle(Result<T> result) {
      std::call_once(settled, [&] { promise.set_value(std::move(result)); });
    }
    ~Answer() { Settle(Fail("the task for the UI thread was dropped unrun")); }
  };

  Engine& engine_;
  std::thread::id id_;
};

}  // namespace korvane::shell
