#pragma once
// The interface between the shell's core and a web-engine backend (gtk/, win/).
//
// The core owns everything that is the same on every engine: the page runtime script, the
// page-call round trip (origin check, dispatch on threads of its own, settling the page's
// promise), the lifecycle hooks, the window context handed to App and the crashed-engine flow.
// A backend implements Engine with its own window and web view and reports what happens in
// them through EngineEvents. Except where a method says otherwise, the core calls Engine on the
// UI thread only, and a backend calls EngineEvents on the UI thread only.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dialog_options.h"
#include "shell/menu.h"
#include "base/result.h"

namespace korvane::shell {

struct Rgba {
  std::uint8_t r = 255, g = 255, b = 255, a = 255;
};

// The window as the backend creates it: hidden until ShowWindow, centred, resizable, never
// smaller than the minimum (0: no minimum).
struct WindowOptions {
  std::string title;
  int width = 1024, height = 768;
  int minWidth = 0, minHeight = 0;
  Rgba background;               // the window's and the web view's background
  bool allowAutomation = false;  // lets the engine's WebDriver drive the window (tests only)
};

// How the core's page runtime reaches the backend: two script expressions, each evaluating to
// a function, spliced into the runtime. Only top-level documents of the start origin run them.
struct PageChannel {
  std::string post;    // function (text): sends text to the host (EngineEvents::PageMessageReceived)
  std::string listen;  // function (receive): receive(text) for every Engine::PostToPage(text)
};

// The answer to one request of the web view for the start origin.
struct StartOriginResponse {
  int status = 404;  // 200 or 404
  std::string contentType;
  std::string_view body;  // borrowed from the asset tree, which outlives the run
};

// The core's side: what the backend reports. All on the UI thread.
class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  // A request for the start origin; `path` as the engine reports it (percent-escapes allowed).
  virtual StartOriginResponse AnswerStartOrigin(std::string_view path) = 0;
  // The engine has done with an answer's body: it holds a copy of its own, or has let the answer
  // go. The only event that may come on another thread (an engine's last reference to the body
  // may be dropped there).
  virtual void StartOriginAnswerRead() = 0;
  // A message from the page runtime. `sourceUri` is the address of the document that posted it
  // as the engine gives it; the core drops messages whose source is not the start origin.
  virtual void PageMessageReceived(std::string_view sourceUri, std::string message) = 0;
  // Every completed navigation of the top-level document.
  virtual void NavigationCompleted() = 0;
  // The close button, the system menu, Alt+F4 (Quit takes the same way).
  virtual void CloseRequested() = 0;
  // The web view could not be made after Open had returned (a backend may make it
  // asynchronously). The core stops the loop and the run fails with `reason`, without a box,
  // as a failure inside Open does.
  virtual void StartFailed(std::string_view reason) = 0;
  // The engine's own process ended while the program ran. The core logs `reason`, shows
  // `message` in a modal error box titled "Error", stops the loop and the run returns
  // kEngineFailureExitStatus, which the entry makes the process's exit status.
  virtual void EngineFailed(std::string_view reason, std::string_view message) = 0;
  // The page's own process ended while the engine lives on (the engine shows an error page in
  // its place). The core loads the start page again and tells the operator; when the page keeps
  // dying it ends the run as EngineFailed does, with `message`.
  virtual void RendererFailed(std::string_view reason, std::string_view message) = 0;
};

// The backend's side: primitives only.
class Engine {
 public:
  virtual ~Engine() = default;

  // ---- any thread ----
  // Queues `task` for the UI thread and returns at once. The core calls it only after Open
  // has succeeded; tasks still queued when the loop has ended may be dropped unrun.
  virtual void RunOnUiThread(std::function<void()> task) = 0;
  // The start origin as "scheme://host", e.g. "korvane://app"; its root page is "<origin>/".
  virtual std::string StartOrigin() const = 0;
  // The page runtime's way to the host and back.
  virtual PageChannel Channel() const = 0;

  // ---- UI thread ----
  // The engine is installed and new enough (a backend may ask the operator to install it).
  virtual Status CheckEngine() = 0;
  // Creates the hidden window and its web view; `events` outlives the engine.
  virtual Status Open(const WindowOptions& options, EngineEvents& events) = 0;
  // Runs `script` at document start, before the page's own scripts, in top-level documents of
  // the start origin only (never in frames or other origins). Called before the first Navigate.
  virtual void AddStartOriginScript(const std::string& script) = 0;
  virtual void Navigate(const std::string& url) = 0;
  virtual void ShowWindow() = 0;
  // Runs `script` in the page shown at this moment, whatever its origin; fire and forget.
  virtual void EvaluateScript(const std::string& script) = 0;
  // Hands `message` to the page runtime's listener, only while a start-origin page is shown.
  virtual void PostToPage(const std::string& message) = 0;
  // Modal; paths chosen, empty when cancelled. An error only when the dialog could not be shown.
  virtual Result<std::vector<std::string>> ShowFileDialog(FileDialogKind kind, const FileDialogOptions& options) = 0;
  // Modal; the chosen button's name: "Yes", "No" (also Escape on a question) or "Ok".
  virtual Result<std::string> ShowMessageBox(const MessageDialogOptions& options) = 0;
  // Gives the message box still open from ShowMessageBox with the same title `options.message`
  // as its text; nothing when no such box is open.
  virtual void UpdateMessageBox(const MessageDialogOptions& options) { (void)options; }
  // Replaces the window's menu bar; clicks arrive on the UI thread.
  virtual void SetMenu(const Menu& menu) = 0;
  // `url` is an http(s) address (the core checks that).
  virtual Status OpenInBrowser(const std::string& url) = 0;
  // Runs the message loop until StopLoop, then closes the window.
  virtual void RunLoop() = 0;
  virtual void StopLoop() = 0;
  // Ends the process at once with `status`, whatever boxes and dialogs are still open: their
  // nested loops would otherwise keep the program running until each is closed.
  virtual void EndProcess(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
};

}  // namespace korvane::shell
