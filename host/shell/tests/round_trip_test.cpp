// The core's page-call round trip and lifecycle over a test double of the engine: page script
// in JavaScriptCore calls bound methods through the core's runtime, the core dispatches on
// threads of its own and settles the promises through the engine's primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "assets/asset_tree.h"
#include "fake_engine.h"
#include "shell/engine_failure.h"
#include "shell/renderer_recovery.h"
#include "shell/run.h"
#include "shell/ui_thread.h"

namespace korvane::shell {
namespace {

using fake::FakeEngine;
using nlohmann::json;

// A tree with frontend/src/index.html, as the program carries it.
const AssetTree& Tree() {
  // Built once, on first use, and shared by the Programs. The directory is deleted before any test
  // reads the tree, so the answers can come only from what FromDirectory loaded.
  static const AssetTree tree = [] {
    // The process id keeps test processes that run side by side out of each other's directory.
    auto dir = std::filesystem::temp_directory_path() / ("korvane-round-trip-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "assets");
    std::ofstream(dir / "index.html") << "<!doctype html><title>start</title>";
    std::ofstream(dir / "assets" / "a.css") << "body{}";
    auto loaded = AssetTree::FromDirectory(dir, "frontend/src");
    std::filesystem::remove_all(dir);
    return std::move(*loaded);
  }();
  return tree;
}

// What the hooks saw. Shared with the hooks' threads, which may outlive a test's run.
struct HookCounts {
  // Written on the startup hook's thread and read on the threads of bound methods, hence atomic.
  std::atomic<Window*> window = nullptr;
  std::atomic<int> startups = 0, domReadys = 0, beforeCloses = 0, shutdowns = 0;
};

// Run's contract: the engine and the settings outlive every thread the run started, and calls or
// hooks may still be running when a test's run has returned. So each test's engine and program
// live on, reachable, until the process ends.
template <class T>
T& KeptForTheProcess() {
  // There is one list per type. It is never destroyed, and the unique_ptr keeps each object's
  // address fixed while the vector grows, so references handed out earlier stay valid.
  static auto* kept = new std::vector<std::unique_ptr<T>>();
  return *kept->emplace_back(std::make_unique<T>());
}

// Waits (bounded) for a count that a hook's thread raises.
bool Reaches(const std::atomic<int>& count, int wanted) {
  // The wait is capped at 2000 sleeps of at least 1 ms, so about two seconds or a little more.
  for (int i = 0; i < 2000 && count < wanted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return count == wanted;
}

// The settings of a run with one bound object, main.Test, whose window methods use the context
// that `startup` stored.
struct Program {
  Settings settings;
  std::shared_ptr<HookCounts> hooks = std::make_shared<HookCounts>();
  std::atomic<int> greets = 0;

  // The methods capture this, so a Program must stay where it was built; KeptForTheProcess creates
  // it in place on the heap.
  Program() {
    settings.title = "t";
    settings.minWidth = 1024;
    settings.minHeight = 768;
    settings.assets = &Tree();
    // The lambdas hold their own share of the counts, so a late hook still writes to live memory.
    settings.hooks.startup = [h = hooks](Window& w) {
      // The pointer is stored before the count goes up: Wait goes by the count and then
      // dereferences the window.
      h->window = &w;
      ++h->startups;
    };
    settings.hooks.domReady = [h = hooks](Window&) { ++h->domReadys; };
    settings.hooks.beforeClose = [h = hooks](Window&) {
      ++h->beforeCloses;
      // False lets the close go ahead; true would keep the window open.
      return false;
    };
    settings.hooks.shutdown = [h = hooks](Window&) { ++h->shutdowns; };
    BoundObject test{"main", "Test", {}};
    test.methods.push_back({"Greet", {ParamType::Text}, [this](const json& a) -> Result<MethodResult> {
                              // Raised inside the method, so a call refused by the dispatcher
                              // leaves it unchanged.
                              ++greets;
                              return "Hello " + a[0].get<std::string>();
                            }});
    test.methods.push_back(
        {"Pick", {}, [this](const json&) -> Result<MethodResult> { return Wait().OpenFileDialog({}); }});
    test.methods.push_back(
        {"PickMany", {}, [this](const json&) -> Result<MethodResult> { return Wait().OpenMultipleFilesDialog({}); }});
    test.methods.push_back(
        {"Ask", {}, [this](const json&) -> Result<MethodResult> {
           return Wait().MessageDialog({MessageDialogOptions::Type::Question, "Question", "Go?", "No"});
         }});
    settings.bindings.Bind(std::move(test));
  }

  // A call from the page can run before the startup hook has stored the window, so window methods
  // wait for it here. EXPECT is used because GoogleTest's ASSERT can't return from a function with
  // a result.
  Window& Wait() {
    EXPECT_TRUE(Reaches(hooks->startups, 1));
    return *hooks->window;
  }
};

// The page after the first load: the runtime exists and calls go out.
void LoadAndCall(FakeEngine& engine, const std::string& calls) {
  // FakeEngine doesn't report a finished navigation on its own, so it is raised here before the
  // calls.
  engine.Events().NavigationCompleted();
  engine.Eval(calls);
}

size_t ResultCount(FakeEngine& engine) { return std::stoul(engine.Eval("results.length")); }

std::map<std::string, json> ResultsByLabel(FakeEngine& engine) {
  std::map<std::string, json> byLabel;
  // Keyed by label because the calls may finish in any order; a label used twice would keep the
  // later entry.
  for (const auto& r : json::parse(engine.Eval("results"))) byLabel[r[0]] = r;
  return byLabel;
}

// Eight calls go out together and the loop closes when all have settled. They cover a plain
// result, three dialogs, a wrong argument count, a wrong type, and a URL that is refused next to
// one that is opened.
TEST(RoundTrip, SettlesEveryPromiseWithTheResultOrTheReason) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.onLoopStart = [](FakeEngine& e) {
    LoadAndCall(e, R"JS(
      record('greet', go.main.Test.Greet('Ann'));
      record('pick', go.main.Test.Pick());
      record('many', go.main.Test.PickMany());
      record('ask', go.main.Test.Ask());
      record('count', go.main.Test.Greet());
      record('type', go.main.Test.Greet(42));
      record('file', runtime.BrowserOpenURL('file:///etc/passwd'));
      record('web', runtime.BrowserOpenURL('https://example.com/a'));
    )JS");
  };
  engine.done = [](FakeEngine& e) { return ResultCount(e) == 8; };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());

  auto r = ResultsByLabel(engine);
  EXPECT_EQ(r["greet"], json::parse(R"(["greet","ok","Hello Ann"])"));
  // chosenPaths holds one path: Pick returns it as text, PickMany as a list of one.
  EXPECT_EQ(r["pick"], json::parse(R"(["pick","ok","/w/a.xlsx"])"));
  EXPECT_EQ(r["many"], json::parse(R"(["many","ok",["/w/a.xlsx"]])"));
  EXPECT_EQ(r["ask"], json::parse(R"(["ask","ok","No"])"));
  EXPECT_EQ(r["count"], json::parse(R"(["count","err","main.Test.Greet: expects 1 argument(s), got 0"])"));
  EXPECT_EQ(r["type"], json::parse(R"(["type","err","main.Test.Greet: argument 1 expected text, got number"])"));
  EXPECT_EQ(r["file"][1], "err");
  EXPECT_EQ(r["web"], json::parse(R"(["web","ok",null])"));
  EXPECT_EQ(engine.openedUrls, std::vector<std::string>{"https://example.com/a"});
  EXPECT_EQ(program.greets, 1) << "refused calls never reach the method";
  // Dialogs open in the working directory, made absolute by the core.
  ASSERT_EQ(engine.dialogOptions.size(), 2u);
  // Pick and PickMany may reach the engine in either order, but both ask with empty options, so
  // entry 0 serves for both.
  EXPECT_EQ(std::filesystem::path(engine.dialogOptions[0].defaultDirectory), std::filesystem::current_path() / "");
  EXPECT_FALSE(engine.calledOffUiThread) << "every primitive but RunOnUiThread runs on the UI thread";
}

TEST(RoundTrip, OpenFileDialogEntersTheEngineOnceEachWay) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  size_t mark = 0;
  engine.onLoopStart = [&](FakeEngine& e) {
    e.Events().NavigationCompleted();
    program.Wait();  // startup has run; nothing else is under way
    // The calls from this index on belong to the pick and the close after it, as Eval itself isn't
    // recorded.
    mark = e.calls.size();
    e.Eval("record('pick', go.main.Test.Pick());");
  };
  engine.done = [](FakeEngine& e) { return ResultCount(e) == 1; };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_EQ(engine.Eval("results[0]"), R"(["pick","ok","/w/a.xlsx"])");
  auto calls = engine.CallsSince(mark);
  // Page → dialog: one hop to the UI thread and the dialog; dialog → page: one hop and the post.
  std::vector<std::string> expected = {"RunOnUiThread", "ShowFileDialog", "RunOnUiThread", "PostToPage"};
  ASSERT_GE(calls.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 4), expected);
  EXPECT_EQ(calls[4], "StopLoop") << "nothing else between the call and the close";
}

TEST(RoundTrip, MessagesFromOtherOriginsAreDroppedUnanswered) {
  for (const char* source : {"http://127.0.0.1:1314/print.html", "test://app.evil/", "about:blank", ""}) {
    Program& program = KeptForTheProcess<Program>();
    FakeEngine& engine = KeptForTheProcess<FakeEngine>();
    engine.onLoopStart = [&](FakeEngine& e) {
      e.Events().NavigationCompleted();
      // The page is still the start origin's and has the runtime; only the source reported with
      // its message is changed. Greet mustn't run, and no error goes back either, so results stays
      // empty.
      e.sourceOverride = source;
      e.Eval("record('greet', go.main.Test.Greet('a'));");
    };
    int polls = 0;
    // True on the tenth poll alone, which is enough as beforeClose lets the close through.
    engine.done = [&](FakeEngine&) { return ++polls == 10; };  // ~200 ms for a stray reply
    ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
    EXPECT_EQ(program.greets, 0) << source;
    EXPECT_EQ(ResultCount(engine), 0u) << source << ": the promise stays pending";
    for (const auto& call : engine.calls) EXPECT_NE(call, "PostToPage") << source;
  }
}

TEST(RoundTrip, PagesOffTheStartOriginGetNoRuntime) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  std::string other;
  engine.onLoopStart = [&](FakeEngine& e) {
    e.Navigate("http://127.0.0.1:1314/print.html");
    // Navigate runs the start scripts for kOrigin only, so neither name is defined here. Eval
    // returns JSON text, which explains the quotes inside the expected string.
    other = e.Eval("typeof window.go + ',' + typeof window.runtime");
  };
  engine.done = [](FakeEngine&) { return true; };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_EQ(other, R"("undefined,undefined")");
}

// No done is set: the run ends through runtime.Quit. Navigation completes twice, so the window
// must be shown once while domReady runs twice.
TEST(Lifecycle, StartShowCloseAndShutdownInOrder) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.onLoopStart = [](FakeEngine& e) {
    e.Events().NavigationCompleted();
    e.Events().NavigationCompleted();
    e.Eval("record('quit', runtime.Quit());");
  };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_EQ(engine.shownUri, "test://app/");
  EXPECT_EQ(engine.windowOptions.title, "t");
  EXPECT_EQ(engine.windowOptions.minWidth, 1024);
  int shows = 0;
  for (const auto& call : engine.calls) shows += call == "ShowWindow";
  EXPECT_EQ(shows, 1) << "shown after the first completed navigation only";
  // Startup and domReady run on threads of their own and may lag behind Run's return, so they are
  // waited for; beforeClose and shutdown must be finished by then and are read directly.
  EXPECT_TRUE(Reaches(program.hooks->startups, 1));
  EXPECT_EQ(program.hooks->beforeCloses, 1) << "runtime.Quit takes the close button's way";
  EXPECT_EQ(program.hooks->shutdowns, 1);
  EXPECT_TRUE(Reaches(program.hooks->domReadys, 2)) << "domReady after every completed navigation";
}

TEST(Lifecycle, BeforeCloseCanKeepTheWindowOpen) {
  Program& program = KeptForTheProcess<Program>();
  int asked = 0;
  // True refuses the close. done still holds on the next pass, so the button is pressed again;
  // asked is then 2, the hook returns false and the run ends.
  program.settings.hooks.beforeClose = [&](Window&) { return ++asked == 1; };  // refuses the first close
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.done = [](FakeEngine&) { return true; };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_EQ(asked, 2);
}

TEST(Run, FailsBeforeOpeningWithoutEngineOrStartPage) {
  {
    Program& program = KeptForTheProcess<Program>();
    FakeEngine& engine = KeptForTheProcess<FakeEngine>();
    engine.checkResult = Fail("engine too old");
    auto run = shell::Run(engine, program.settings);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), "engine too old");
    // The engine check comes before everything else, so a refusal leaves a single recorded call.
    EXPECT_EQ(engine.calls, std::vector<std::string>{"CheckEngine"});
  }
  {
    Program& program = KeptForTheProcess<Program>();
    auto empty = AssetTree::FromDirectory(std::filesystem::temp_directory_path() / "korvane-no-such-dir", "x");
    // Whether FromDirectory fails or gives an empty tree, Run has no start page to show and has to
    // fail before Open.
    program.settings.assets = empty ? &*empty : nullptr;
    FakeEngine& engine = KeptForTheProcess<FakeEngine>();
    auto run = shell::Run(engine, program.settings);
    ASSERT_FALSE(run.has_value());
    for (const auto& call : engine.calls) EXPECT_NE(call, "Open");
  }
}

TEST(Run, AStartFailureAfterOpenEndsTheRunWithItsReasonAndNoBox) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  // Unlike EngineFailed, which yields an exit status as Run's value, a start failure makes Run
  // itself fail with the given reason.
  engine.onLoopStart = [](FakeEngine& e) { e.Events().StartFailed("the web view could not be created"); };
  auto run = shell::Run(engine, program.settings);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), "the web view could not be created");
  EXPECT_TRUE(engine.boxes.empty());
  for (const auto& call : engine.calls) EXPECT_NE(call, "ShowWindow");
  EXPECT_EQ(engine.calls.back(), "StopLoop");
}

TEST(UiThread, ADroppedTaskAnswersItsWaiterWithAnError) {
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  // RunOnUiThread then returns without queueing, which destroys the task. Call must notice that;
  // otherwise its thread would wait forever and join wouldn't return.
  engine.dropTasks = true;
  UiThread ui(engine);
  bool ran = false;
  Result<int> answer = 0;
  // Call blocks until it is answered, so it runs on another thread; after join, ran and answer can
  // be read without a lock.
  std::thread([&] {
    answer = ui.Call<int>([&]() -> Result<int> {
      ran = true;
      return 1;
    });
  }).join();
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "the task for the UI thread was dropped unrun");
  EXPECT_FALSE(ran);
}

TEST(StartOrigin, AnswersFilesOfTheStartRootAndNothingElse) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  std::map<std::string, StartOriginResponse> answers;
  engine.onLoopStart = [&](FakeEngine& e) {
    for (const char* path : {"/", "/index.html", "/assets/a.css", "/missing.js", "/../../etc/passwd"})
      answers[path] = e.Events().AnswerStartOrigin(path);
  };
  engine.done = [](FakeEngine&) { return true; };
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_EQ(answers["/"].status, 200);
  EXPECT_EQ(answers["/"].contentType.rfind("text/html", 0), 0u) << answers["/"].contentType;
  EXPECT_EQ(answers["/"].body, "<!doctype html><title>start</title>");
  EXPECT_EQ(answers["/index.html"].body, answers["/"].body);
  EXPECT_EQ(answers["/assets/a.css"].body, "body{}");
  EXPECT_EQ(answers["/missing.js"].status, 404);
  EXPECT_EQ(answers["/../../etc/passwd"].status, 404);
}

// The engine's process died under the window: the box, then the run ends asking for its own
// status, without the shutdown hook (the page it would talk to is gone).
TEST(EngineFailure, ShowsTheErrorBoxThenEndsTheRunWithMinusOne) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.onLoopStart = [](FakeEngine& e) { e.Events().EngineFailed("memory limit exceeded", "it died"); };
  testing::internal::CaptureStderr();
  auto run = shell::Run(engine, program.settings);
  // Collected before the assertions, as an early return would leave stderr captured.
  const std::string log = testing::internal::GetCapturedStderr();
  // A dead engine isn't an error of Run: it returns the status the process should end with.
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(*run, kEngineFailureExitStatus);
  EXPECT_NE(log.find("process ended: memory limit exceeded"), std::string::npos) << log;
  ASSERT_EQ(engine.boxes.size(), 1u);
  EXPECT_EQ(engine.boxes[0].title, "Error");
  EXPECT_EQ(engine.boxes[0].message, "it died");
  EXPECT_EQ(engine.boxes[0].type, MessageDialogOptions::Type::Error);
  EXPECT_EQ(engine.calls.back(), "StopLoop");
  EXPECT_EQ(program.hooks->shutdowns, 0);
}

// The page's process dies three times in a row while its notice is still open: one notice,
// updated by the second death; the third brings the crash box over it, whose OK ends the process
// at once, notice or not.
TEST(RendererFailure, OneNoticeAtATimeAndTheCrashBoxEndsTheProcessOverIt) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.boxAnswer = "Ok";
  // The first death opens the notice. While that is shown, whileBoxShown reports two more, all
  // well within a minute, so the third one ends the run instead of reloading.
  engine.onLoopStart = [](FakeEngine& e) { e.Events().RendererFailed("crash", "it died"); };
  engine.whileBoxShown = [](FakeEngine& e, const MessageDialogOptions& box) {
    // The callback runs for the crash box too; without this return it would report further deaths
    // from there.
    if (box.title != kPageReloadedTitle) return;
    e.Events().RendererFailed("crash", "it died");
    e.Events().RendererFailed("crash", "it died");
  };
  testing::internal::CaptureStderr();
  auto run = shell::Run(engine, program.settings);
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(*run, kEngineFailureExitStatus);
  // The notice is first, since it was recorded before the deaths reported inside it.
  ASSERT_EQ(engine.boxes.size(), 2u);
  EXPECT_EQ(engine.boxes[0].title, kPageReloadedTitle);
  EXPECT_EQ(engine.boxes[0].message, kPageReloadedText);
  EXPECT_EQ(engine.boxes[1].title, "Error");
  ASSERT_EQ(engine.boxUpdates.size(), 1u);
  EXPECT_EQ(engine.boxUpdates[0].title, kPageReloadedTitle);
  EXPECT_EQ(engine.boxUpdates[0].message, PageReloadedText(2));
  // The fake only records EndProcess, so Run still returns and the status can be checked both
  // ways.
  EXPECT_EQ(engine.endedProcessWith, kEngineFailureExitStatus);
  const auto box = std::find(engine.calls.rbegin(), engine.calls.rend(), "ShowMessageBox");
  ASSERT_NE(box, engine.calls.rend());
  // box is a reverse iterator, so std::prev gives the call recorded right after the last message
  // box.
  EXPECT_EQ(*std::prev(box), "EndProcess");
  EXPECT_NE(log.find("kept ending, lastly: crash"), std::string::npos) << log;
}

TEST(EngineFailure, IgnoredOnceTheProgramIsClosing) {
  Program& program = KeptForTheProcess<Program>();
  FakeEngine& engine = KeptForTheProcess<FakeEngine>();
  engine.done = [](FakeEngine&) { return true; };
  // The failure arrives after RunLoop has left its loop. It brings no box, and the shutdown hook
  // still runs once, unlike in a failure under an open window.
  engine.failAfterStop = true;
  ASSERT_TRUE(shell::Run(engine, program.settings).has_value());
  EXPECT_TRUE(engine.boxes.empty());
  EXPECT_EQ(program.hooks->shutdowns, 1);
}

}  // namespace
}  // namespace korvane::shell
