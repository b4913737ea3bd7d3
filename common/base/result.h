#pragma once
// The one error convention of the host, the printer simulator and the print service: an
// operation that can fail returns Result<T> (Status when it has no value); the error is a text
// for the process log, the page's rejected promise or an answer's body. Something that may merely
// be absent is an std::optional; no out-parameters, no empty texts standing for "no error", and
// no library function ends the process (only a program's entry decides its exit status).
//
// Result mirrors the part of C++23's std::expected that the code uses, so that it can move to
// std::expected unchanged once the project's standard is C++23.

#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace korvane {

// The failed side of a Result; made by Fail.
struct Failure {
  std::string why;
};

inline Failure Fail(std::string why) { return Failure{std::move(why)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  // Like std::expected: anything T can be made from, implicitly where the conversion is.
  template <class U = T>
  requires std::is_constructible_v<T, U> &&(!std::is_same_v<std::remove_cvref_t<U>, Result>)&&(
      !std::is_same_v<std::remove_cvref_t<U>, Failure>)explicit(!std::is_convertible_v<U, T>) Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.why)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return Get(); }
  const T& value() const& { return Get(); }
  T&& value() && { return std::move(Get()); }
  T& operator*() & { return Get(); }
  const T& operator*() const& { return Get(); }
  T&& operator*() && { return std::move(Get()); }
  T* operator->() { return &Get(); }
  const T* operator->() const { return &Get(); }
  template <class U>
  T value_or(U&& fallback) const& {
    return has_value() ? Get() : static_cast<T>(std::forward<U>(fallback));
  }

  const std::string& error() const {
    assert(!has_value());
    return std::get<1>(state_);
  }

 private:
  T& Get() {
    assert(has_value());
    return std::get<0>(state_);
  }
  const T& Get() const {
    assert(has_value());
    return std::get<0>(state_);
  }

  std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : error_(std::move(failure.why)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(has_value()); }

  const std::string& error() const {
    assert(failed_);
    return error_;
  }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace korvane
