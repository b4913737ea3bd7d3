#include "shell/run.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "assets/asset_tree.h"
#include "assets/embedded_pages.h"
#include "shell/engine_failure.h"
#include "shell/page_bridge.h"
#include "log/logger.h"
#include "shell/page_runtime.h"
#include "shell/renderer_recovery.h"
#include "shell/runtime.h"
#include "shell/start_page.h"
#include "shell/ui_thread.h"
#include "shell/window_context.h"

namespace korvane::shell {

namespace {

// What the engine reports, turned into the application's hooks and the page-call round trip.
class Shell final : public EngineEvents {
 public:
  Shell(Engine& engine, Settings& settings, std::string startRoot)
      : engine_(engine),
        settings_(settings),
        startRoot_(std::move(startRoot)),
        ui_(engine),
        window_(engine, ui_, *this, closing_),
        bridge_(engine, ui_, settings.bindings, engine.StartOrigin(), closing_) {}

  Result<int> Run() {
    settings_.bindings.BindRuntime(MakeRuntimeMethods(
        [this](const std::string& url) { return ui_.Call<void>([this, &url] { return engine_.OpenInBrowser(url); }); },
        [this] { window_.Quit(); }));
    WindowOptions options{settings_.title,     settings_.width,      settings_.height,         settings_.minWidth,
                          settings_.minHeight, settings_.background, settings_.allowAutomation};
    if (auto opened = engine_.Open(options, *this); !opened) return Fail(opened.error());
    engine_.AddStartOriginScript(PageRuntimeScript(settings_.bindings, engine_.Channel()));
    engine_.Navigate(engine_.StartOrigin() + "/");
    RunDetached(settings_.hooks.startup);
    engine_.RunLoop();
    closing_ = true;
    // The page that shutdown would talk to is gone with the engine's process.
    if (engineFailed_) return kEngineFailureExitStatus;
    if (settings_.hooks.shutdown) settings_.hooks.shutdown(window_);
    if (startFailure_) return Fail(*startFailure_);
    return 0;
  }

  StartOriginResponse AnswerStartOrigin(std::string_view path) override {
    if (auto file = ResolveStartOriginPath(*settings_.assets, startRoot_, path))
      return {200, file->contentType, *settings_.assets->Open(file->treePath)};
    return {404, "text/plain; charset=utf-8", "404 page not found\n"};
  }

  void StartOriginAnswerRead() override {
    // The engine has its copy, so the pages of the embedded tree that reading the answer brought
    // in are given back (the landing page's fonts alone are 33 MB). Not before: the copy would
    // bring them in again.
    if (auto released = assets::ReleaseEmbeddedTree(); !released) log::Print(released.error());
  }

  void PageMessageReceived(std::string_view sourceUri, std::string message) override {
    bridge_.Receive(sourceUri, std::move(message));
  }

  void NavigationCompleted() override {
    RunDetached(settings_.hooks.domReady);
    if (shown_) return;
    shown_ = true;
    engine_.ShowWindow();
  }

  void CloseRequested() override {
    if (closing_) return;
    if (settings_.hooks.beforeClose && settings_.hooks.beforeClose(window_)) return;
    closing_ = true;
    engine_.StopLoop();
  }

  void StartFailed(std::string_view reason) override {
    if (closing_) return;
    startFailure_ = std::string(reason);
    closing_ = true;
    engine_.StopLoop();
  }

  void EngineFailed(std::string_view reason, std::string_view message) override {
    if (closing_) return;  // our own shutdown takes the engine down with it
    // Closing from here on: later failures, while the box is shown, add no box of their own.
    closing_ = true;
    engineFailed_ = true;
    ReportEngineFailure(engine_, reason, message);
    // The box's OK ends the program. A notice (or another dialog) still open below it runs a
    // loop of its own that would keep the program alive with a dead page: the process ends here.
    engine_.EndProcess(kEngineFailureExitStatus);
    engine_.StopLoop();
  }

  void RendererFailed(std::string_view reason, std::string_view message) override {
    if (closing_) return;
    if (recovery_.Failed(RendererRecovery::Clock::now()) == RendererRecovery::Action::EndRun)
      return EngineFailed("the page's process kept ending, lastly: " + std::string(reason), message);
    log::Print("the page's process ended (" + std::string(reason) + "); the start page is loaded again");
    // The start page brings the page runtime, and with it the bridge, back; the box is shown
    // while it loads.
    engine_.Navigate(engine_.StartOrigin() + "/");
    // One notice at a time: a death while it is shown updates it instead of stacking another.
    ++deathsNoticed_;
    MessageDialogOptions box;
    box.type = MessageDialogOptions::Type::Warning;
    box.title = kPageReloadedTitle;
    box.message = PageReloadedText(deathsNoticed_);
    if (noticeShown_) {
      engine_.UpdateMessageBox(box);
      return;
    }
    noticeShown_ = true;
    if (auto shown = engine_.ShowMessageBox(box); !shown) log::Print("the notice could not be shown: " + shown.error());
    noticeShown_ = false;
    deathsNoticed_ = 0;
  }

 private:
  void RunDetached(const std::function<void(Window&)>& hook) {
    if (!hook) return;
    std::thread([hook, this] { hook(window_); }).detach();
  }

  Engine& engine_;
  Settings& settings_;
  std::string startRoot_;
  std::atomic<bool> closing_ = false;
  bool shown_ = false;
  std::optional<std::string> startFailure_;
  bool engineFailed_ = false;
  RendererRecovery recovery_;
  bool noticeShown_ = false;  // the "page reloaded" notice is open
  int deathsNoticed_ = 0;     // the page's deaths it tells of
  UiThread ui_;
  WindowContext window_;
  PageBridge bridge_;
};

}  // namespace

Result<int> Run(Engine& engine, Settings& settings) {
  if (!settings.assets) return Fail("no asset tree was given to the shell");
  if (auto checked = engine.CheckEngine(); !checked) return Fail(checked.error());
  auto root = FindStartRoot(*settings.assets);
  if (!root) return Fail("no start page (index.html) in the asset tree");
  // Threads still waiting on a dialog or a call hold on to the shell; the process ends soon
  // after the run, so the shell is kept alive rather than freed under them. Kept in a list that
  // is itself never freed, it stays reachable: deliberately kept, not lost.
  static auto* const kept = new std::vector<std::unique_ptr<Shell>>;
  static std::mutex keptMutex;
  Shell* shell = nullptr;
  {
    std::lock_guard lock(keptMutex);
    shell = kept->emplace_back(std::make_unique<Shell>(engine, settings, *root)).get();
  }
  return shell->Run();
}

}  // namespace korvane::shell
