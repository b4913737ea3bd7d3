/*
 * Checks the policy for a page process that keeps dying: reload the start page, or end the run
 * once three deaths fall within a minute. It also checks that the notice to the user gives the
 * count.
 */
#include "shell/renderer_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvane::shell {
namespace {

using Action = RendererRecovery::Action;
using std::chrono::seconds;

struct Case {
  const char* name;
  std::vector<int> deathsAtSeconds;
  std::vector<Action> expected;
};

TEST(RendererRecovery, ReloadsUntilThePageKeepsDying) {
  // Older deaths drop out: with 0, 10, 70, 75 and 80, the first two no longer count at 75, but 70,
  // 75 and 80 make three and end the run.
  const Case cases[] = {
      {"one death", {0}, {Action::ReloadStartPage}},
      {"two quickly", {0, 5}, {Action::ReloadStartPage, Action::ReloadStartPage}},
      {"three within a minute", {0, 20, 59}, {Action::ReloadStartPage, Action::ReloadStartPage, Action::EndRun}},
      {"spread out",
       {0, 40, 100, 160},
       {Action::ReloadStartPage, Action::ReloadStartPage, Action::ReloadStartPage, Action::ReloadStartPage}},
      {"old deaths forgotten",
       {0, 10, 70, 75, 80},
       {Action::ReloadStartPage, Action::ReloadStartPage, Action::ReloadStartPage, Action::ReloadStartPage,
        Action::EndRun}},
  };
  for (const Case& c : cases) {
    // Each case needs its own, since it remembers earlier deaths.
    RendererRecovery recovery;
    // The times are passed in, so nothing waits: a death at 59 becomes 1059 s on the clock.
    const auto start = RendererRecovery::Clock::time_point{} + seconds(1000);
    std::vector<Action> actions;
    for (int at : c.deathsAtSeconds) actions.push_back(recovery.Failed(start + seconds(at)));
    EXPECT_EQ(actions, c.expected) << c.name;
  }
}

TEST(RendererRecovery, TheNoticeCountsTheDeathsItTellsOf) {
  EXPECT_EQ(PageReloadedText(1), kPageReloadedText);
  EXPECT_NE(PageReloadedText(2).find("意外结束了 2 次"), std::string::npos) << PageReloadedText(2);
  EXPECT_NE(PageReloadedText(3).find("意外结束了 3 次"), std::string::npos) << PageReloadedText(3);
}

}  // namespace
}  // namespace korvane::shell
