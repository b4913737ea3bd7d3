#pragma once
// The web engine's version and the oldest one the shell accepts.

#include <string>

#include "base/result.h"

namespace korvane::shell {

struct EngineVersion {
  unsigned major = 0, minor = 0, micro = 0;
  std::string ToString() const;
  friend auto operator<=>(const EngineVersion&, const EngineVersion&) = default;
};

// Fails with the message for the operator when `installed` is older than `minimum`.
Status CheckEngineVersion(const EngineVersion& installed, const EngineVersion& minimum, const std::string& engineName);

}  // namespace korvane::shell
