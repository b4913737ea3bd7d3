#pragma once
// The Win32 + WebView2 engine: the frame window and its start, the UI-thread hand-off, the loop,
// the page channel over window.chrome.webview. The rest of its jobs live beside it: web_view (the
// view and its events), start_origin (its answers), downloads, dialogs, menu_bar, key_routing.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "shell/engine.h"
#include "shell/win/key_routing.h"
#include "shell/win/menu_bar.h"
#include "shell/win/start_sequence.h"
#include "shell/win/web_view.h"

namespace korvane::shell::win {

// The frame: an ordinary overlapped window whose background never paints over the web view's
// child window.
inline constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

class WinEngine final : public Engine {
 public:
  // Constructed on the thread that is to run the loop.
  WinEngine();
  ~WinEngine() override;

  void RunOnUiThread(std::function<void()> task) override;
  std::string StartOrigin() const override;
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
  void UpdateMessageBox(const MessageDialogOptions& options) override;
  void SetMenu(const Menu& menu) override;
  Status OpenInBrowser(const std::string& url) override;
  void RunLoop() override;
  void StopLoop() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  WebView::Hooks ViewHooks();
  void ViewCreated();
  void StartFailed(const std::string& reason);
  void EngineFailed(const std::string& reason);
  void RendererFailed(const std::string& reason);
  HWND DialogOwner() const { return ::IsWindowVisible(hwnd_) ? hwnd_ : nullptr; }

  HWND invoker_ = nullptr;  // a message-only window that runs queued tasks, from construction on
  HWND hwnd_ = nullptr;
  HBRUSH background_ = nullptr;
  WindowOptions options_;
  EngineEvents* events_ = nullptr;
  std::unique_ptr<MenuBar> menuBar_;
  std::unique_ptr<WebView> view_;
  // Scripts and navigations asked for before the web view exists (its creation is asynchronous)
  // and before its scripts are registered.
  StartSequence start_;
  bool comReady_ = false;
  KeyRouter keys_;
};

}  // namespace korvane::shell::win
