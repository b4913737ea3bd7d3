#pragma once
// The GTK 3 + WebKitGTK 4.1 engine: the window and its start, the UI-thread hand-off, the loop.
// The rest of its jobs live beside it: web_view (the view and its events), relay (the page
// channel), scheme_handler (the start origin), dialogs, menu_bar, downloads.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/engine.h"
#include "shell/engine_version.h"

namespace korvane::shell::gtk {

// The oldest WebKitGTK accepted: it needs script evaluation in a named world
// (webkit_web_view_evaluate_javascript) and URI-scheme responses with a status and type,
// both of which WebKitGTK 2.40 provides for the 4.1 API.
inline constexpr EngineVersion kMinimumWebKitGtk{2, 40, 0};

// The WebKitGTK library this process has loaded.
EngineVersion InstalledWebKitGtk();

class GtkEngine final : public Engine {
 public:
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
  // Dialogs belong to the window once it is shown.
  GtkWindow* DialogParent() const;

  GtkWidget* window_ = nullptr;
  GtkWidget* box_ = nullptr;
  GtkWidget* menuBar_ = nullptr;
  GtkAccelGroup* accels_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

}  // namespace korvane::shell::gtk
