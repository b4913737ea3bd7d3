#pragma once
// App: the application object bound to page script as go.main.App, with its lifecycle hooks.

#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/binding.h"
#include "shell/menu.h"
#include "shell/window.h"

namespace korvane {

// The environment variable AddMenu reads; only "darwin" adds the edit menu.
inline constexpr const char* kTargetOsVariable = "KORVANE_TARGET_OS";

class App {
 public:
  // How long a method that needs the window waits for `startup` before giving the empty result.
  explicit App(std::chrono::milliseconds contextWait = std::chrono::seconds(5)) : contextWait_(contextWait) {}

  // Lifecycle hooks (not visible to page script).
  void startup(shell::Window& window);
  void domReady(shell::Window& window);
  bool beforeClose(shell::Window& window);
  void shutdown(shell::Window& window);

  // Bound methods.
  std::string Greet(const std::string& name) const;
  void ExecJs(const std::string& script);
  std::string OpenDirectoryDialog();
  std::string OpenFileDialog();
  std::vector<std::string> OpenMultipleFilesDialog();
  std::string SaveFileDialog();
  std::string MessageDialog();
  void AddMenu();

 private:
  // The window once `startup` has stored it; nullptr when it has not come within contextWait_.
  shell::Window* WaitForWindow();

  std::chrono::milliseconds contextWait_;
  std::mutex mutex_;
  std::condition_variable stored_;
  shell::Window* window_ = nullptr;  // written once, by startup
};

std::unique_ptr<App> NewApp();

// The eight bound methods as the shell's dispatcher sees them (module "main", type "App").
shell::BoundObject BindApp(App& app);

// The application menu: File with "&Open" (does nothing), a separator and "Quit"; the edit
// menu after File only when `targetOs` is exactly "darwin".
shell::Menu BuildAppMenu(std::function<void()> quit, const char* targetOs);

}  // namespace korvane
