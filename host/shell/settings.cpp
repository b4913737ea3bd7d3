/*
 * Picks a run's log level: an unset one means Error in release runs, Debug otherwise.
 */
#include "shell/settings.h"

namespace korvane::shell {

LogLevel EffectiveLogLevel(const Settings& settings, bool releaseRun) {
  if (releaseRun) return settings.logLevelProduction.value_or(LogLevel::Error);
  return settings.logLevel.value_or(LogLevel::Debug);
}

}  // namespace korvane::shell
