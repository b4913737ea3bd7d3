#include "shell/settings.h"

#include <filesystem>
#include <system_error>

namespace korvane::shell {

LogLevel EffectiveLogLevel(const Settings& settings, bool releaseRun) {
  if (releaseRun) return settings.logLevelProduction.value_or(LogLevel::Error);
  return settings.logLevel.value_or(LogLevel::Debug);
}

std::string ResolveDialogDirectory(const std::string& directory) {
  std::error_code ec;
  std::filesystem::path path = directory.empty() ? std::filesystem::path(".") : std::filesystem::path(directory);
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return directory;
  return absolute.lexically_normal().string();
}

}  // namespace korvane::shell
