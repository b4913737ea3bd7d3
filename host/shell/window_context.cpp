/*
 * Carries window operations from the calling thread to the UI thread, where the engine is used.
 * ExecJs and Quit are posted and return at once, while the dialogs and the menu go through Call
 * and use its result. The engine operations test closing_ inside the task, on the UI thread,
 * because the loop may begin to end after a task was queued.
 */
#include "shell/window_context.h"

#include "log/logger.h"

namespace korvane::shell {

WindowContext::WindowContext(Engine& engine, UiThread& ui, EngineEvents& events, const std::atomic<bool>& closing)
    : engine_(engine), ui_(ui), events_(events), closing_(closing) {}

void WindowContext::ExecJs(const std::string& script) {
  // The script is captured by value, since the caller's string may be gone when the posted task
  // runs.
  ui_.Post([this, script] {
    if (!closing_) engine_.EvaluateScript(script);
  });
}

std::vector<std::string> WindowContext::FileDialog(FileDialogKind kind, const FileDialogOptions& options) {
  // The directory is resolved on the calling thread, in a copy, so the caller's options stay
  // unchanged.
  FileDialogOptions resolved = options;
  resolved.defaultDirectory = ResolveDialogDirectory(options.defaultDirectory);
  // Capturing the local by reference relies on Call not returning before the task is finished with
  // it.
  auto chosen = ui_.Call<std::vector<std::string>>([this, kind, &resolved]() -> Result<std::vector<std::string>> {
    if (closing_) return {};
    return engine_.ShowFileDialog(kind, resolved);
  });
  if (!chosen) {
    log::Print("file dialog: " + chosen.error());
    return {};
  }
  return *std::move(chosen);
}

static std::string FirstOrEmpty(std::vector<std::string> paths) {
  return paths.empty() ? "" : std::move(paths.front());
}

std::string WindowContext::OpenDirectoryDialog(const FileDialogOptions& options) {
  return FirstOrEmpty(FileDialog(FileDialogKind::OpenDirectory, options));
}

std::string WindowContext::OpenFileDialog(const FileDialogOptions& options) {
  return FirstOrEmpty(FileDialog(FileDialogKind::OpenFile, options));
}

std::vector<std::string> WindowContext::OpenMultipleFilesDialog(const FileDialogOptions& options) {
  return FileDialog(FileDialogKind::OpenMultipleFiles, options);
}

std::string WindowContext::SaveFileDialog(const FileDialogOptions& options) {
  return FirstOrEmpty(FileDialog(FileDialogKind::SaveFile, options));
}

std::string WindowContext::MessageDialog(const MessageDialogOptions& options) {
  auto answer = ui_.Call<std::string>([this, &options]() -> Result<std::string> {
    // Closing counts as a failure here, so it is logged and the caller gets "", which matches no
    // button name.
    if (closing_) return Fail("the window is closing");
    return engine_.ShowMessageBox(options);
  });
  if (!answer) {
    log::Print("message box: " + answer.error());
    return "";
  }
  return *std::move(answer);
}

void WindowContext::SetApplicationMenu(const Menu& menu) {
  auto set = ui_.Call<void>([this, &menu]() -> Status {
    if (!closing_) engine_.SetMenu(menu);
    return {};
  });
  if (!set) log::Print("menu: " + set.error());
}

void WindowContext::Quit() {
  ui_.Post([this] { events_.CloseRequested(); });
}

}  // namespace korvane::shell
