#pragma once
// What a test sets for the stand-in, through the environment the program runs in (Wine passes the
// Linux environment on):
//   KORVANE_STANDIN_VERSION    the runtime version reported ("none": no runtime installed)
//   KORVANE_STANDIN_FAIL       "environment", "controller": that creation completes with a failure;
//                              "controller-once": only the first controller creation fails;
//                              "controller-invalid-state": it fails with ERROR_INVALID_STATE
//   KORVANE_STANDIN_DEVTOOLS   the browser's DevTools WebSocket address (ws://127.0.0.1:N/devtools/browser/…)
//   KORVANE_STANDIN_DOWNLOADS  the Linux folder the browser saves downloads into
//   KORVANE_STANDIN_SCRIPT_DELAY_MS  how long a document-created script takes to be registered
//   KORVANE_STANDIN_LOG        the record of calls and events (a Linux or Windows path)

#include <string>

namespace standin {

struct Config {
  std::wstring version;
  std::string failure;
  std::string devtools;
  std::wstring downloads;      // as a Windows path
  std::string downloadsLinux;  // as the browser sees it
  int scriptDelayMs = 0;
  std::wstring logPath;
};

const Config& GetConfig();
// A Linux path as Wine's Z: drive sees it; Windows paths unchanged.
std::wstring WindowsPath(const std::wstring& path);

}  // namespace standin
