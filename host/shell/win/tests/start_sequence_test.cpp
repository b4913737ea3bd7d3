// The start's order: no navigation before every document-created script has been registered with
// the view, whichever way and order the registrations complete.
#include "shell/win/start_sequence.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace korvane::shell::win {
namespace {

// The view's side: records what it was asked for; registrations complete when the test says so.
struct View {
  std::vector<std::string> log;
  // Keyed by the script's text, so a test needs distinct scripts: a second registration of the
  // same text would replace the first one's callback.
  std::map<std::string, std::function<void(Status)>> waiting;
  bool completeAtOnce = false;

  // The callbacks given to the sequence capture this view, so it must stay at its address for as
  // long as the sequence may call it.
  void Attach(StartSequence& start) {
    start.Attach(
        [this](const std::string& script, std::function<void(Status)> done) {
          log.push_back("add " + script);
          // Here the completion runs inside the add call itself, so the sequence hears of it
          // before it has gone on to its next script.
          if (completeAtOnce)
            done({});
          else
            waiting[script] = std::move(done);
        },
        [this](const std::string& url) { log.push_back("navigate " + url); },
        [this](const std::string& why) { log.push_back("failed " + why); });
  }
  // The callback stays in the map after the call, and a script that was never added makes at()
  // throw.
  void Complete(const std::string& script, Status outcome = {}) { waiting.at(script)(std::move(outcome)); }
};

using Log = std::vector<std::string>;

TEST(StartSequence, NavigatesOnlyOnceEveryKeptScriptIsRegistered) {
  StartSequence start;
  View view;
  start.AddScript("a");
  start.AddScript("b");
  start.Navigate("https://korvane.localhost/");
  EXPECT_TRUE(view.log.empty()) << "nothing reaches a view that does not exist yet";
  view.Attach(start);
  EXPECT_EQ(view.log, (Log{"add a", "add b"}));
  view.Complete("b");
  EXPECT_EQ(view.log.size(), 2u) << "a is still being registered";
  view.Complete("a");
  EXPECT_EQ(view.log, (Log{"add a", "add b", "navigate https://korvane.localhost/"}));
}

TEST(StartSequence, RegistrationsCompletedAtOnceStillPrecedeTheNavigation) {
  StartSequence start;
  View view;
  view.completeAtOnce = true;
  start.AddScript("a");
  start.AddScript("b");
  start.Navigate("u");
  view.Attach(start);
  EXPECT_EQ(view.log, (Log{"add a", "add b", "navigate u"}));
}

TEST(StartSequence, ANavigationAskedForOnceTheViewExistsWaitsForLaterScripts) {
  StartSequence start;
  View view;
  view.Attach(start);
  start.Navigate("first");
  EXPECT_EQ(view.log, (Log{"navigate first"})) << "no scripts: nothing to wait for";
  start.AddScript("c");
  // Both calls come while "c" is pending, so "third" takes the place of "second" and one
  // navigation is left to run.
  start.Navigate("second");
  start.Navigate("third");
  EXPECT_EQ(view.log, (Log{"navigate first", "add c"}));
  view.Complete("c");
  EXPECT_EQ(view.log, (Log{"navigate first", "add c", "navigate third"})) << "the latest one, once";
}

TEST(StartSequence, AFailedRegistrationIsToldOnceAndNothingIsNavigated) {
  StartSequence start;
  View view;
  start.AddScript("a");
  start.AddScript("b");
  start.Navigate("u");
  view.Attach(start);
  // The first failure settles the outcome: the second adds no line to the log, and the later
  // Navigate("v") is dropped without one.
  view.Complete("a", Fail("refused"));
  view.Complete("b", Fail("refused too"));
  start.Navigate("v");
  EXPECT_EQ(view.log, (Log{"add a", "add b", "failed refused"}));
}

TEST(StartSequence, ACompletionReportedTwiceCountsOnce) {
  StartSequence start;
  View view;
  start.AddScript("a");
  start.AddScript("b");
  start.Navigate("u");
  view.Attach(start);
  // The same callback is called twice. Merely counting completions would reach two here, the
  // number of scripts, and navigate while "b" is still pending.
  auto doneA = view.waiting.at("a");
  doneA({});
  doneA({});
  EXPECT_EQ(view.log, (Log{"add a", "add b"})) << "b is still being registered";
  view.Complete("b");
  EXPECT_EQ(view.log.back(), "navigate u");
}

}  // namespace
}  // namespace korvane::shell::win
