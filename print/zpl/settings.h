#pragma once
// The service's settings: a small "key = value" file (# starts a comment), then the command
// line, which wins. Keys and flags share their names: printer, dpi, darkness, speed, timeout,
// verify, port, allow-origin.

#include "zpl/zpl_job.h"

#include <string>
#include <vector>

namespace korvane::print::zpl {

struct Settings {
  ServiceSettings service;
  unsigned port = 888;
  std::vector<std::string> origins;
  bool printerGiven = false;
  bool help = false;
  std::string file;  // the settings file read, "" when none
};

// The file used when --config is not given: $XDG_CONFIG_HOME/korvane/label-print-service.conf,
// else ~/.config/korvane/label-print-service.conf (read only when it exists).
std::string DefaultSettingsFile();

// Reads the settings file (`--config FILE`, else the default one when present), then the flags.
// A wrong value names its key and the line or flag.
Result<Settings> ReadSettings(int argc, char** argv);

// Sets one key; used by both the file and the flags.
Status ApplySetting(Settings& settings, const std::string& key, const std::string& value);

}  // namespace korvane::print::zpl
