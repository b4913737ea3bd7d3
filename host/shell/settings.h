#pragma once
// The record that describes the one window to the shell. Fields left alone keep the defaults
// below, which are the shell's own defaults.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/binding.h"
#include "shell/engine.h"
#include "shell/menu.h"
#include "shell/window.h"

namespace korvane {
class AssetTree;
}

namespace korvane::shell {

enum class StartState { Normal, Maximised, Minimised, Fullscreen };

// 1 trace, 2 debug, 3 info, 4 warning, 5 error.
enum class LogLevel { Trace = 1, Debug = 2, Info = 3, Warning = 4, Error = 5 };

// The shell's calls into the application. Each may be empty.
struct Hooks {
  std::function<void(Window&)> startup;     // once, after the first navigation has started
  std::function<void(Window&)> domReady;    // after every completed navigation
  std::function<bool(Window&)> beforeClose; // true cancels the close
  std::function<void(Window&)> shutdown;    // once, after the message loop has ended
};

struct Settings {
  std::string title;
  int width = 1024, height = 768;
  int minWidth = 0, minHeight = 0;  // 0: no minimum
  int maxWidth = 0, maxHeight = 0;  // 0: no maximum
  bool resizable = true;
  bool frameless = false;
  bool fullscreen = false;
  bool startHidden = false;
  bool hideWindowOnClose = false;
  bool alwaysOnTop = false;
  StartState startState = StartState::Normal;
  Rgba background;
  std::optional<Menu> menu;  // none at start
  std::optional<LogLevel> logLevel;            // development runs; unset → Debug
  std::optional<LogLevel> logLevelProduction;  // release runs; unset → Error
  Hooks hooks;
  // The objects bound to page script (filled with Dispatcher::Bind).
  Dispatcher bindings;
  // The tree the start origin is answered from; must outlive the run.
  const AssetTree* assets = nullptr;
  bool disableContextMenu = true;
  bool enableDevTools = false;
  bool enableBrowserAccelerators = false;
  bool enableZoomControl = false;
  bool enablePinchZoom = true;
  bool enableSwipeNavigation = false;
  bool reportDroppedFiles = false;
  // Lets WebKit's WebDriver drive the window (tests only).
  bool allowAutomation = false;
};

LogLevel EffectiveLogLevel(const Settings& settings, bool releaseRun);

}  // namespace korvane::shell
