#pragma once
// One subscription to an event of a WebView2 object: a handler made from a callable, added with
// the object's add_ method, and taken off again with its remove_ method and the token the add
// gave when the subscription goes. Subscriptions go before the view is closed.

#include <windows.h>

#include <functional>
#include <utility>

#include "WebView2.h"
#include "shell/win/com.h"

namespace korvane::shell::win {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> remove) : remove_(std::move(remove)) {}
  Subscription(Subscription&& other) noexcept : remove_(std::exchange(other.remove_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      Reset();
      remove_ = std::exchange(other.remove_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }

  void Reset() {
    if (auto remove = std::exchange(remove_, nullptr)) remove();
  }

 private:
  std::function<void()> remove_;
};

// Subscribes `fn` (the handler's Invoke) to `source`'s event, named by its add_/remove_ pair,
// e.g. &ICoreWebView2::add_NavigationCompleted and &ICoreWebView2::remove_NavigationCompleted;
// `iid` is the handler interface's. Empty when the source refuses the handler.
template <class Source, class Owner, class HandlerInterface, class F>
Subscription Subscribe(const ComPtr<Source>& source,
                       HRESULT (STDMETHODCALLTYPE Owner::*add)(HandlerInterface*, EventRegistrationToken*),
                       HRESULT (STDMETHODCALLTYPE Owner::*remove)(EventRegistrationToken), const IID& iid, F&& fn) {
  if (!source) return {};
  EventRegistrationToken token{};
  const auto handler = MakeHandler<HandlerInterface>(iid, std::forward<F>(fn));
  if (FAILED((source.get()->*add)(handler.get(), &token))) return {};
  return Subscription([source, remove, token] { (source.get()->*remove)(token); });
}

}  // namespace korvane::shell::win
