#pragma once
// The web engine's version and the oldest one the shell accepts.

#include <string>

namespace korvane::shell {

struct EngineVersion {
  unsigned major = 0, minor = 0, micro = 0;
  std::string ToString() const;
  friend auto operator<=>(const EngineVersion&, const EngineVersion&) = default;
};

// The message for an engine that is too old, or "" when `installed` is new enough.
std::string CheckEngineVersion(const EngineVersion& installed, const EngineVersion& minimum,
                               const std::string& engineName);

}  // namespace korvane::shell
