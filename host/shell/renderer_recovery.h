#pragma once
// When the page's own process dies but the engine lives on: the start page is loaded again (its
// bridge with it) and the operator told, so that the window is never left without a working
// page. A page whose process keeps dying would only loop, so after a few deaths in a short time
// the run ends as it does when the engine itself dies.

#include <chrono>
#include <deque>
#include <string>

namespace korvane::shell {

// The operator's word after the start page has been loaded again.
inline constexpr char kPageReloadedTitle[] = "页面已重新载入";
inline constexpr char kPageReloadedText[] = "页面的进程意外结束，程序已重新打开首页。未完成的操作请重新进行。";

// The notice's text after `deaths` deaths while it was shown (1: kPageReloadedText).
std::string PageReloadedText(int deaths);

class RendererRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  // This many deaths within kWindow: the run ends instead.
  static constexpr int kMaxFailures = 3;
  static constexpr Clock::duration kWindow = std::chrono::minutes(1);

  enum class Action { ReloadStartPage, EndRun };

  // A death of the page's process at `now`: what to do about it.
  Action Failed(Clock::time_point now);

 private:
  std::deque<Clock::time_point> recent_;
};

}  // namespace korvane::shell
