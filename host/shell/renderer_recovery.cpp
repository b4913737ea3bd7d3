/*
 * Counts recent deaths of the page's process to choose between reloading and ending the run, and
 * words the notice.
 */
#include "shell/renderer_recovery.h"

#include <string>

namespace korvane::shell {

std::string PageReloadedText(int deaths) {
  if (deaths <= 1) return kPageReloadedText;
  return "页面的进程意外结束了 " + std::to_string(deaths) +
         " 次，程序每次都已重新打开首页。未完成的操作请重新进行；如果还会发生，请重新启动程序。";
}

RendererRecovery::Action RendererRecovery::Failed(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  // Deaths at 0, 20 and 50 seconds end the run; at 0, 30 and 60 the first has just expired, so two
  // remain and the page is reloaded.
  return static_cast<int>(recent_.size()) >= kMaxFailures ? Action::EndRun : Action::ReloadStartPage;
}

}  // namespace korvane::shell
