/*
 * Carries calls from page script to the native window. BindApp wraps each method in a handler that
 * takes JSON arguments, and the methods that need the window fetch it through WaitForWindow, which
 * blocks until startup has stored the pointer or the wait runs out. The pointer is guarded by
 * mutex_, since startup and the calls may run on different threads.
 */
#include "app/app.h"

#include <cstdlib>

namespace korvane {

using shell::FileDialogOptions;
using shell::MessageDialogOptions;

std::unique_ptr<App> NewApp() { return std::make_unique<App>(); }

void App::startup(shell::Window& window) {
  {
    // The lock ends before notify_all, so a woken waiter does not run straight into a held mutex.
    std::lock_guard lock(mutex_);
    window_ = &window;
  }
  stored_.notify_all();
}

void App::domReady(shell::Window&) {}

bool App::beforeClose(shell::Window&) { return false; }

void App::shutdown(shell::Window&) {}

shell::Window* App::WaitForWindow() {
  std::unique_lock lock(mutex_);
  // The predicate returns at once when the window is already stored and ignores spurious wake-ups.
  // A call on the thread that is due to run startup would sit out the whole wait.
  stored_.wait_for(lock, contextWait_, [this] { return window_ != nullptr; });
  return window_;
}

std::string App::Greet(const std::string& name) const { return "Hello " + name + ", It's show time!"; }

void App::ExecJs(const std::string& script) {
  if (auto* window = WaitForWindow()) window->ExecJs(script);
}

std::string App::OpenDirectoryDialog() {
  auto* window = WaitForWindow();
  return window ? window->OpenDirectoryDialog(FileDialogOptions{}) : "";
}

std::string App::OpenFileDialog() {
  auto* window = WaitForWindow();
  return window ? window->OpenFileDialog(FileDialogOptions{}) : "";
}

std::vector<std::string> App::OpenMultipleFilesDialog() {
  auto* window = WaitForWindow();
  return window ? window->OpenMultipleFilesDialog(FileDialogOptions{}) : std::vector<std::string>{};
}

std::string App::SaveFileDialog() {
  auto* window = WaitForWindow();
  return window ? window->SaveFileDialog(FileDialogOptions{}) : "";
}

std::string App::MessageDialog() {
  auto* window = WaitForWindow();
  if (!window) return "";
  MessageDialogOptions options;
  options.type = MessageDialogOptions::Type::Question;
  options.title = "Question";
  options.message = "Do you want to continue?";
  options.defaultButton = "No";
  return window->MessageDialog(options);
}

shell::Menu BuildAppMenu(std::function<void()> quit, const char* targetOs) {
  shell::Menu bar;
  shell::Menu& file = bar.AddSubmenu("File");
  file.AddText("&Open", shell::CmdOrCtrl("o"), [] {});
  file.AddSeparator();
  file.AddText("Quit", shell::CmdOrCtrl("q"), std::move(quit));
  // The null check comes first because an unset variable arrives as nullptr, which std::string
  // cannot take.
  if (targetOs && std::string(targetOs) == "darwin") bar.AddRole(shell::MenuRole::EditMenu);
  return bar;
}

void App::AddMenu() {
  auto* window = WaitForWindow();
  if (!window) return;
  // The Quit handler keeps the raw window pointer, so the window must outlive the menu. The
  // variable is read anew on each call.
  window->SetApplicationMenu(BuildAppMenu([window] { window->Quit(); }, std::getenv(kTargetOsVariable)));
}

// The handlers hold app by reference, so it must outlive the returned object and whatever copies
// the handlers.
shell::BoundObject BindApp(App& app) {
  using nlohmann::json;
  using shell::MethodResult;
  using shell::ParamType;
  shell::BoundObject object{"main", "App", {}};
  auto& m = object.methods;
  m.push_back({"AddMenu", {}, [&app](const json&) -> MethodResult {
                 app.AddMenu();
                 return {};
               }});
  m.push_back({"ExecJs", {ParamType::Text}, [&app](const json& a) -> MethodResult {
                 // The handler does not check a[0] itself; the ParamType list beside it declares
                 // the one text argument it relies on.
                 app.ExecJs(a[0].get<std::string>());
                 return {};
               }});
  m.push_back({"Greet", {ParamType::Text}, [&app](const json& a) -> MethodResult {
                 return app.Greet(a[0].get<std::string>());
               }});
  m.push_back({"MessageDialog", {}, [&app](const json&) -> MethodResult { return app.MessageDialog(); }});
  m.push_back({"OpenDirectoryDialog", {}, [&app](const json&) -> MethodResult { return app.OpenDirectoryDialog(); }});
  m.push_back({"OpenFileDialog", {}, [&app](const json&) -> MethodResult { return app.OpenFileDialog(); }});
  m.push_back(
      {"OpenMultipleFilesDialog", {}, [&app](const json&) -> MethodResult { return app.OpenMultipleFilesDialog(); }});
  m.push_back({"SaveFileDialog", {}, [&app](const json&) -> MethodResult { return app.SaveFileDialog(); }});
  return object;
}

}  // namespace korvane
