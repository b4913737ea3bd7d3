/*
 * Formats an engine version as dotted text and words the refusal for one below the minimum.
 */
#include "shell/engine_version.h"

namespace korvane::shell {

std::string EngineVersion::ToString() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(micro);
}

Status CheckEngineVersion(const EngineVersion& installed, const EngineVersion& minimum, const std::string& engineName) {
  // Major decides first, then minor, then micro: 2.40.1 passes a minimum of 2.38.5.
  if (installed >= minimum) return {};
  return Fail("The installed " + engineName + " " + installed.ToString() + " is older than the required " +
              minimum.ToString() + ". Please update " + engineName + " and start the program again.");
}

}  // namespace korvane::shell
