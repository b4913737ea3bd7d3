#pragma once
// The one web view on Windows, with the shell's fixed behaviour. It is made in the frame window
// asynchronously (the environment, then its controller, tried once more after a passing
// failure), set up (no context menu, developer tools, status bar, zoom, browser keys or swipe
// navigation; pinch zoom stays) and subscribed to the runtime's events: the start origin's
// requests (start_origin), page messages, completed navigations, new windows and downloads
// (downloads), a dead process, and keys pressed in the view.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "base/result.h"
#include "shell/engine.h"
#include "shell/win/com.h"
#include "shell/win/downloads.h"
#include "shell/win/subscription.h"

namespace korvane::shell::win {

class WebView {
 public:
  // What the view tells its engine besides EngineEvents. Called from inside the runtime's
  // handlers, where no modal loop may run and the loop may not be ended.
  struct Hooks {
    std::function<void()> created;  // the view exists, set up and subscribed
    std::function<void(const std::string& reason)> startFailed;
    std::function<void(const std::string& reason)> engineFailed;    // the browser process exited
    std::function<void(const std::string& reason)> rendererFailed;  // the page's process exited
    std::function<void(ICoreWebView2AcceleratorKeyPressedEventArgs& args)> acceleratorKey;
    Downloads::Hooks downloads;
  };

  // `frame` and `events` outlive the view.
  WebView(HWND frame, const WindowOptions& options, EngineEvents& events, Hooks hooks);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Starts making the view; Hooks::created or Hooks::startFailed follow.
  Status Create();
  // Null until the view has been made.
  ICoreWebView2Controller* Controller() const { return controller_.get(); }

  // ---- once created ----
  // `done` hears, exactly once, whether the script was registered.
  void AddScriptOnDocumentCreated(const std::string& script, std::function<void(Status)> done);
  Status Navigate(const std::string& url);
  void RunScript(const std::string& script);
  void PostMessageToPage(const std::string& message);
  // The shown page's address, nullopt before there is one or when it is not well-formed text.
  std::optional<std::string> Source() const;
  void Focus();
  // Ends every subscription and closes the view; it is not made afterwards.
  void Close();

 private:
  HRESULT OnEnvironment(HRESULT result, ICoreWebView2Environment* environment);
  void CreateController();
  HRESULT OnController(HRESULT result, ICoreWebView2Controller* controller);
  void ApplySettings();
  void SubscribeEvents();
  void OnMessage(ICoreWebView2WebMessageReceivedEventArgs& args);
  void OnProcessFailed(ICoreWebView2ProcessFailedEventArgs& args);

  HWND frame_;
  WindowOptions options_;
  EngineEvents& events_;
  Hooks hooks_;
  int controllerTries_ = 1;
  bool closed_ = false;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> view_;
  std::vector<Subscription> subscriptions_;
  std::unique_ptr<Downloads> downloads_;
};

}  // namespace korvane::shell::win
