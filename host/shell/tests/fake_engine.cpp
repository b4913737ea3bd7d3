/*
 * Stands in for the browser engine, with a JavaScriptCore context as its page. Page script posts
 * through __post to Post, which passes the text to the EngineEvents given in Open; answers come
 * back through PostToPage, which feeds the page's receivers. RunLoop plays the UI thread: it runs
 * the tasks queued by RunOnUiThread and presses the close button once done holds. Open must come
 * first, as both Post and RunLoop use the events pointer it stores.
 */
#include "fake_engine.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/origin.h"

namespace korvane::shell::fake {

namespace {

// Channel's snippets rely on __receivers here and on the __post that Navigate installs. record
// stores [label, 'ok' or 'err', value] in results, which the tests read back with Eval.
constexpr const char* kPagePrelude = R"JS(
var window = globalThis;
var __receivers = [];
function __deliver(text) { __receivers.forEach(function (receive) { receive(text); }); }
var results = [];
function record(label, promise) {
  promise.then(function (v) { results.push([label, 'ok', v]); }, function (e) { results.push([label, 'err', String(e)]); });
}
)JS";

}  // namespace

FakeEngine::FakeEngine() { page_ = jsc_context_new(); }

FakeEngine::~FakeEngine() { g_object_unref(page_); }

// The UI thread is the one that constructed the engine. Other threads append to calls through
// RunOnUiThread, hence the lock.
void FakeEngine::OnUi(const char* primitive) {
  if (std::this_thread::get_id() != uiThread_) calledOffUiThread = true;
  std::lock_guard lock(mutex_);
  calls.push_back(primitive);
}

void FakeEngine::Post(const char* text, gpointer self) {
  auto* engine = static_cast<FakeEngine*>(self);
  const std::string& source = engine->sourceOverride.value_or(engine->shownUri);
  engine->events_->PageMessageReceived(source, text ? text : "");
}

std::string FakeEngine::Eval(const std::string& code) {
  JSCValue* value = jsc_context_evaluate(page_, code.c_str(), static_cast<gssize>(code.size()));
  std::string out;
  // An exception stays in the context until cleared, so it is turned into a test failure and
  // removed before the next Eval would find it again.
  if (JSCException* exception = jsc_context_get_exception(page_)) {
    ADD_FAILURE() << jsc_exception_get_message(exception) << " in: " << code.substr(0, 80);
    jsc_context_clear_exception(page_);
  } else if (char* text = jsc_value_to_json(value, 0)) {
    out = text;
    g_free(text);
  }
  g_object_unref(value);
  return out;
}

void FakeEngine::RunOnUiThread(std::function<void()> task) {
  // Notified under the lock: once the loop has taken the task, the posting thread (often a
  // detached one) no longer touches this engine, which a test destroys right after its run.
  std::lock_guard lock(mutex_);
  calls.push_back("RunOnUiThread");
  if (dropTasks) return;
  queue_.push_back(std::move(task));
  queued_.notify_one();
}

PageChannel FakeEngine::Channel() const {
  return {"function (text) { __post(text); }", "function (receive) { __receivers.push(receive); }"};
}

Status FakeEngine::CheckEngine() {
  OnUi("CheckEngine");
  return checkResult;
}

Status FakeEngine::Open(const WindowOptions& options, EngineEvents& events) {
  OnUi("Open");
  windowOptions = options;
  events_ = &events;
  return {};
}

void FakeEngine::AddStartOriginScript(const std::string& script) {
  OnUi("AddStartOriginScript");
  startScripts_.push_back(script);
}

void FakeEngine::Navigate(const std::string& url) {
  OnUi("Navigate");
  shownUri = url;
  // A fresh context drops all of the old page's state, results included. The completed navigation
  // isn't reported from here; the tests raise NavigationCompleted themselves.
  g_object_unref(page_);
  page_ = jsc_context_new();
  JSCValue* post = jsc_value_new_function(page_, "__post", G_CALLBACK(&FakeEngine::Post), this, nullptr, G_TYPE_NONE, 1,
                                          G_TYPE_STRING);
  jsc_context_set_value(page_, "__post", post);
  g_object_unref(post);
  Eval(kPagePrelude);
  if (IsOfOrigin(kOrigin, url))
    for (const auto& script : startScripts_) Eval(script);
}

void FakeEngine::ShowWindow() { OnUi("ShowWindow"); }

void FakeEngine::EvaluateScript(const std::string& script) {
  OnUi("EvaluateScript");
  Eval(script);
}

void FakeEngine::PostToPage(const std::string& message) {
  OnUi("PostToPage");
  // dump() quotes and escapes the message into a JavaScript string literal. A page of another
  // origin gets nothing.
  if (IsOfOrigin(kOrigin, shownUri)) Eval("__deliver(" + nlohmann::json(message).dump() + ")");
}

Result<std::vector<std::string>> FakeEngine::ShowFileDialog(FileDialogKind, const FileDialogOptions& options) {
  OnUi("ShowFileDialog");
  dialogOptions.push_back(options);
  return chosenPaths;
}

Result<std::string> FakeEngine::ShowMessageBox(const MessageDialogOptions& options) {
  OnUi("ShowMessageBox");
  // Recorded before the nested callback, so a box opened from within it comes later in boxes.
  boxes.push_back(options);
  if (whileBoxShown) whileBoxShown(*this, options);
  return boxAnswer;
}

void FakeEngine::UpdateMessageBox(const MessageDialogOptions& options) {
  OnUi("UpdateMessageBox");
  boxUpdates.push_back(options);
}

void FakeEngine::EndProcess(int status) {
  OnUi("EndProcess");
  endedProcessWith = status;
}

void FakeEngine::SetMenu(const Menu&) { OnUi("SetMenu"); }

Status FakeEngine::OpenInBrowser(const std::string& url) {
  OnUi("OpenInBrowser");
  openedUrls.push_back(url);
  return {};
}

void FakeEngine::RunLoop() {
  OnUi("RunLoop");
  if (onLoopStart) onLoopStart(*this);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stopped_) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      // Wakes at least every 20 ms or so even with no task, so that done keeps being polled.
      queued_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !queue_.empty(); });
      if (!queue_.empty()) {
        task = std::move(queue_.front());
        queue_.pop_front();
      }
    }
    // Run outside the lock: the task may call primitives that lock mutex_ again, which would
    // deadlock.
    if (task) task();
    // The close can be refused, in which case it is requested again on the next pass while done
    // still holds.
    if (!stopped_ && done && done(*this)) events_->CloseRequested();
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the loop did not end within 10 s";
      break;
    }
  }
  if (failAfterStop) events_->EngineFailed("crash", "it died while closing");
}

void FakeEngine::StopLoop() {
  OnUi("StopLoop");
  stopped_ = true;
}

}  // namespace korvane::shell::fake
