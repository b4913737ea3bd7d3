#pragma once
// The window context: what bound methods may do with the window. The core implements it over
// the Engine; every operation may be called from any thread and is carried out on the UI
// thread (the dialog calls block their caller until the operator answers).

#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "shell/menu.h"

namespace korvane::shell {

class Window {
 public:
  virtual ~Window() = default;

  // Runs script in the page shown at this moment, whatever its origin; fire and forget.
  virtual void ExecJs(const std::string& script) = 0;
  // Each returns "" (or an empty list) when cancelled or when the dialog fails.
  virtual std::string OpenDirectoryDialog(const FileDialogOptions& options) = 0;
  virtual std::string OpenFileDialog(const FileDialogOptions& options) = 0;
  virtual std::vector<std::string> OpenMultipleFilesDialog(const FileDialogOptions& options) = 0;
  virtual std::string SaveFileDialog(const FileDialogOptions& options) = 0;
  // The name of the chosen button ("Yes"/"No"/"Ok"), or "" when no box could be shown.
  virtual std::string MessageDialog(const MessageDialogOptions& options) = 0;
  // Replaces the window's menu bar.
  virtual void SetApplicationMenu(const Menu& menu) = 0;
  // Asks the window to close, the same way as its close button.
  virtual void Quit() = 0;
};

}  // namespace korvane::shell
