#include "shell/win/start_sequence.h"

#include <memory>
#include <utility>

namespace korvane::shell::win {

void StartSequence::AddScript(std::string script) {
  if (attached_)
    Register(script);
  else
    scripts_.push_back(std::move(script));
}

void StartSequence::Navigate(std::string url) {
  url_ = std::move(url);
  NavigateIfReady();
}

void StartSequence::Attach(AddScriptFn addScript, NavigateFn navigate, FailedFn failed) {
  addScript_ = std::move(addScript);
  navigate_ = std::move(navigate);
  failed_ = std::move(failed);
  attached_ = true;
  // Held while the kept scripts are handed over, so that one registered at once cannot let the
  // navigation through before the others have even been asked for.
  ++pending_;
  for (const auto& script : scripts_) Register(script);
  scripts_.clear();
  Registered({});
}

void StartSequence::Register(const std::string& script) {
  ++pending_;
  auto reported = std::make_shared<bool>(false);
  addScript_(script, [this, reported](Status outcome) {
    if (std::exchange(*reported, true)) return;
    Registered(outcome);
  });
}

void StartSequence::Registered(const Status& outcome) {
  --pending_;
  if (!outcome && !broken_) {
    broken_ = true;
    url_.reset();
    if (failed_) failed_(outcome.error());
  }
  NavigateIfReady();
}

void StartSequence::NavigateIfReady() {
  if (!attached_ || broken_ || pending_ > 0 || !url_) return;
  navigate_(*std::exchange(url_, std::nullopt));
}

}  // namespace korvane::shell::win
