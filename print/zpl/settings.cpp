/*
 * Builds the service's settings from their defaults, an optional file and the command line.
 * ReadSettings parses the flags first, because one of them may name the file, then passes file
 * lines and flags through ApplySetting, so both obey the same ranges. A single-valued key keeps
 * the last value applied, while origins from file and flags add up. The first failure ends the
 * reading and comes back as the error, without the half-filled settings.
 */
#include "zpl/settings.h"

#include "core/origin_policy.h"

#include "base/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvane::print::zpl {
namespace {

// The whole text must be a number: strtol stops at the first character it cannot use, so "203x"
// leaves end on the x and gives nullopt. A number too large for long is clamped to the limit of
// long, which the range check then refuses.
std::optional<long> Number(const std::string& text, long low, long high) {
  // Without this, strtol would return 0 with end on the terminator, and an empty value would pass
  // wherever 0 is allowed.
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

// The \r is trimmed too, so a file with CRLF line ends reads the same.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

Status ReadFile(Settings& settings, const std::string& path) {
  std::ifstream file(path);
  if (!file) return Fail("cannot read the settings file " + path);
  std::string line;
  for (int number = 1; std::getline(file, line); ++number) {
    // The cut is made at the first # wherever it stands, so a value cannot contain one.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = Trim(line);
    if (line.empty()) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) return Fail(path + ":" + std::to_string(number) + ": expected key = value");
    // Only the first = splits the line; later ones stay in the value.
    if (Status applied = ApplySetting(settings, Trim(line.substr(0, equals)), Trim(line.substr(equals + 1))); !applied)
      return Fail(path + ":" + std::to_string(number) + ": " + applied.error());
  }
  // Set only once every line has been applied.
  settings.file = path;
  return {};
}

}  // namespace

std::string DefaultSettingsFile() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over and HOME is tried.
  if (config && *config == '/') return std::string(config) + "/korvane/label-print-service.conf";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/korvane/label-print-service.conf";
  return "";
}

Status ApplySetting(Settings& settings, const std::string& key, const std::string& value) {
  if (key == "printer") {
    auto uri = ParsePrinterUri(value);
    if (!uri) return Fail(uri.error());
    settings.service.printer = *uri;
    settings.printerGiven = true;
  } else if (key == "dpi") {
    auto dpi = Number(value, 0, 600);
    // The range only bounds the number; 250 passes it and is refused here.
    if (!dpi || (*dpi != 203 && *dpi != 300 && *dpi != 600)) return Fail("dpi must be 203, 300 or 600");
    settings.service.zpl.dpi = int(*dpi);
  } else if (key == "darkness") {
    auto darkness = Number(value, 0, 30);
    if (!darkness) return Fail("darkness must be 0 to 30");
    settings.service.zpl.darkness = int(*darkness);
  } else if (key == "speed") {
    auto speed = Number(value, 1, 14);
    if (!speed) return Fail("speed must be 1 to 14 (inches per second)");
    settings.service.zpl.speed = int(*speed);
  } else if (key == "timeout") {
    auto seconds = Number(value, 1, 3600);
    if (!seconds) return Fail("timeout must be 1 to 3600 seconds");
    settings.service.timeout = std::chrono::seconds(*seconds);
  } else if (key == "verify") {
    if (value != "yes" && value != "no") return Fail("verify must be yes or no");
    settings.service.verify = value == "yes";
  } else if (key == "port") {
    auto port = Number(value, 0, 65535);
    if (!port) return Fail("port needs a number from 0 to 65535");
    settings.port = unsigned(*port);
  } else if (key == "allow-origin") {
    if (!print::NormalizeOrigin(value)) return Fail("allow-origin needs an origin such as http://127.0.0.1:5173");
    // The origin is kept as written; NormalizeOrigin serves only as the check.
    settings.origins.push_back(value);
  } else {
    return Fail("unknown setting " + key);
  }
  return {};
}

Result<Settings> ReadSettings(int argc, char** argv) {
  static constexpr OptionSpec kOptions[] = {
      {"--printer", "a value"},  {"--dpi", "a value"},
      {"--darkness", "a value"}, {"--speed", "a value"},
      {"--timeout", "a value"},  {"--verify", "a value"},
      {"--port", "a value"},     {"--allow-origin", "a value"},
      {"--config", "a value"},   {"--help"},
  };
  const auto given = ReadCommandLine(argc, argv, kOptions);
  if (!given) return Fail(given.error());

  Settings settings;
  // The file first, wherever --config stands, so that every flag overrides it.
  std::string file;
  // Kept apart from the name, so that an empty --config value means no file rather than the
  // default one.
  bool fileGiven = false;
  for (const auto& option : *given)
    if (option.name == "--config") file = *option.value, fileGiven = true;
  if (!fileGiven) {
    file = DefaultSettingsFile();
    std::error_code ec;
    // A missing default file is no error, whereas a missing --config file fails in ReadFile. With
    // ec, a failed check does not throw and counts as missing.
    if (!file.empty() && !std::filesystem::exists(file, ec)) file.clear();
  }
  if (!file.empty())
    if (Status read = ReadFile(settings, file); !read) return Fail(read.error());

  for (const auto& option : *given) {
    if (option.name == "--help") {
      settings.help = true;
    } else if (option.name != "--config") {
      // Dropping the two dashes turns "--dpi" into the key "dpi".
      if (Status applied = ApplySetting(settings, std::string(option.name.substr(2)), *option.value); !applied)
        return Fail(applied.error());
    }
  }
  return settings;
}

}  // namespace korvane::print::zpl
