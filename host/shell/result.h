#pragma once
// The shell's one error convention, in the core and in every backend: an operation that can
// fail returns Result<T> (Status when it has no value); the error is a text for the process
// log or for the page's rejected promise. Something that may merely be absent is an
// std::optional; no out-parameters, no empty texts standing for "no error".

#include <expected>
#include <string>
#include <utility>

namespace korvane::shell {

template <class T>
using Result = std::expected<T, std::string>;
using Status = Result<void>;

inline std::unexpected<std::string> Fail(std::string why) { return std::unexpected(std::move(why)); }

}  // namespace korvane::shell
