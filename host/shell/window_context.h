#pragma once
// The window context handed to App's hooks: each operation goes to the engine on the UI
// thread; the dialogs wait there for the operator and drop their errors (logged) as empty
// results.

#include <atomic>

#include "shell/engine.h"
#include "shell/ui_thread.h"
#include "shell/window.h"

namespace korvane::shell {

class WindowContext final : public Window {
 public:
  // `events` receives Quit as a close request; `closing` set once the loop is ending.
  WindowContext(Engine& engine, UiThread& ui, EngineEvents& events, const std::atomic<bool>& closing);

  void ExecJs(const std::string& script) override;
  std::string OpenDirectoryDialog(const FileDialogOptions& options) override;
  std::string OpenFileDialog(const FileDialogOptions& options) override;
  std::vector<std::string> OpenMultipleFilesDialog(const FileDialogOptions& options) override;
  std::string SaveFileDialog(const FileDialogOptions& options) override;
  std::string MessageDialog(const MessageDialogOptions& options) override;
  void SetApplicationMenu(const Menu& menu) override;
  void Quit() override;

 private:
  std::vector<std::string> FileDialog(FileDialogKind kind, const FileDialogOptions& options);

  Engine& engine_;
  UiThread& ui_;
  EngineEvents& events_;
  const std::atomic<bool>& closing_;
};

}  // namespace korvane::shell
