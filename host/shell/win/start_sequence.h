#pragma once
// The order the web view's start needs. Document-created scripts are registered with the view
// asynchronously, and a page that loads before its scripts are registered runs without them (the
// start page without its page runtime). So a navigation waits until every script asked for so
// far has been registered. Free of WebView2 types, so that the order can be tested alone.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvane::shell::win {

class StartSequence {
 public:
  // Registers `script` with the view; `done` reports the registration's outcome, later or at
  // once, exactly once (later calls are ignored).
  using AddScriptFn = std::function<void(const std::string& script, std::function<void(Status)> done)>;
  using NavigateFn = std::function<void(const std::string& url)>;
  using FailedFn = std::function<void(const std::string& why)>;

  // Kept until Attach; afterwards handed to the view at once.
  void AddScript(std::string script);
  // Done once every script asked for so far has been registered; a later navigation asked for
  // meanwhile replaces an earlier one still waiting.
  void Navigate(std::string url);
  // The view exists: registers what was kept. `failed` is told once when a script could not be
  // registered; nothing is navigated after that.
  void Attach(AddScriptFn addScript, NavigateFn navigate, FailedFn failed);

 private:
  void Register(const std::string& script);
  void Registered(const Status& outcome);
  void NavigateIfReady();

  AddScriptFn addScript_;
  NavigateFn navigate_;
  FailedFn failed_;
  std::vector<std::string> scripts_;
  std::optional<std::string> url_;
  int pending_ = 0;
  bool attached_ = false;
  bool broken_ = false;
};

}  // namespace korvane::shell::win
