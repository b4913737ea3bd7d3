#pragma once
// A test double of the Engine: a "page" in JavaScriptCore that runs the start-origin scripts
// after each navigation to the start origin, a UI-thread queue pumped by RunLoop on the test's
// thread, and a record of every primitive the core asked for.

#include <jsc/jsc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/engine.h"

namespace korvane::shell::fake {

class FakeEngine final : public Engine {
 public:
  static constexpr const char* kOrigin = "test://app";

  FakeEngine();
  ~FakeEngine() override;

  // ---- set by the test ----
  Status checkResult;  // CheckEngine's answer
  std::vector<std::string> chosenPaths = {"/w/a.xlsx"};
  std::string boxAnswer = "No";
  std::optional<std::string> sourceOverride;  // reported as the message's source when set
  std::function<void(FakeEngine&)> onLoopStart;
  std::function<bool(FakeEngine&)> done;  // the close button is pressed once this holds
  bool failAfterStop = false;             // the engine's process dies while closing down
  bool dropTasks = false;                 // RunOnUiThread drops every task unrun
  // Runs while a message box is shown (its nested loop), before it is answered.
  std::function<void(FakeEngine&, const MessageDialogOptions&)> whileBoxShown;

  // ---- what the core asked for ----
  std::vector<std::string> calls;  // primitive names, in order (read on the UI thread)
  std::vector<FileDialogOptions> dialogOptions;
  std::vector<MessageDialogOptions> boxes;
  std::vector<MessageDialogOptions> boxUpdates;
  std::optional<int> endedProcessWith;  // EndProcess's status; the fake's process goes on
  std::vector<std::string> openedUrls;
  WindowOptions windowOptions;
  std::string shownUri;
  std::atomic<bool> calledOffUiThread = false;

  // Runs script in the page; the result as JSON text ("" for undefined).
  std::string Eval(const std::string& code);
  EngineEvents& Events() { return *events_; }
  std::vector<std::string> CallsSince(size_t mark) {
    std::lock_guard lock(mutex_);
    return {calls.begin() + static_cast<long>(mark), calls.end()};
  }

  // Engine
  void RunOnUiThread(std::function<void()> task) override;
  std::string StartOrigin() const override { return kOrigin; }
  PageChannel Channel() const override;
  Status CheckEngine() override;
  Status Open(const WindowOptions& options, EngineEvents& events) override;
  void AddStartOriginScript(const std::string& script) override;
  void Navigate(const std::string& url) override;
  void ShowWindow() override;
  void EvaluateScript(const std::string& script) override;
  void PostToPage(const std::string& message) override;
  Result<std::vector<std::string>> ShowFileDialog(FileDialogKind kind, const FileDialogOptions& options) override;
  Result<std::string> ShowMessageBox(const MessageDialogOptions& options) override;
  void SetMenu(const Menu& menu) override;
  Status OpenInBrowser(const std::string& url) override;
  void RunLoop() override;
  void StopLoop() override;
  void UpdateMessageBox(const MessageDialogOptions& options) override;
  void EndProcess(int status) override;

 private:
  void OnUi(const char* primitive);
  static void Post(const char* text, gpointer self);

  JSCContext* page_ = nullptr;
  EngineEvents* events_ = nullptr;
  std::vector<std::string> startScripts_;
  std::thread::id uiThread_ = std::this_thread::get_id();
  bool stopped_ = false;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace korvane::shell::fake
