#pragma once
// The runtime never calls the program back re-entrantly: while one of the program's handlers or
// completion handlers runs, no other is raised, and an AcceleratorKeyPressed handler runs inside
// an input-synchronous call in which no message loop may run. A nested message loop inside a
// handler would be what brings a second delivery, so the stand-in holds such a delivery until the
// handler has returned and records the violation; any message taken from the queue inside an
// AcceleratorKeyPressed handler is one too.

#include <windows.h>

#include <functional>

namespace standin {

// While alive, a handler of the program runs (UI thread only).
class Delivery {
 public:
  explicit Delivery(bool acceleratorKey = false);
  ~Delivery();
  Delivery(const Delivery&) = delete;
  Delivery& operator=(const Delivery&) = delete;

 private:
  bool acceleratorKey_;
};

// Calls a handler of the program inside a Delivery.
template <class Handler, class... Args>
HRESULT Deliver(Handler* handler, Args... args) {
  if (!handler) return S_OK;
  Delivery scope;
  return handler->Invoke(args...);
}

// A queued task about to run: true when a handler is running, in which case the task is kept
// until it has returned (and the violation recorded).
bool HoldWhileDelivering(std::function<void()>& task);
// A message was taken from the UI thread's queue.
void MessageTaken();

}  // namespace standin
