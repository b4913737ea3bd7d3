#include "shell/renderer_recovery.h"

namespace korvane::shell {

RendererRecovery::Action RendererRecovery::Failed(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
  recent_.push_back(now);
  return static_cast<int>(recent_.size()) >= kMaxFailures ? Action::EndRun : Action::ReloadStartPage;
}

}  // namespace korvane::shell
