#pragma once
// The record that describes the one window to the shell. Everything else about the window is
// fixed: centred, resizable, hidden until the first page has loaded, no menu until the
// application sets one, no context menu, developer tools, browser keys, zoom or swipe navigation.

#include <functional>
#include <string>

#include "shell/binding.h"
#include "shell/engine.h"
#include "shell/window.h"

namespace korvane {
class AssetTree;
}

namespace korvane::shell {

// The shell's calls into the application. Each may be empty.
struct Hooks {
  std::function<void(Window&)> startup;      // once, on a thread of its own, after the first navigation has started
  std::function<void(Window&)> domReady;     // after every completed navigation, on a thread of its own
  std::function<bool(Window&)> beforeClose;  // UI thread; true cancels the close
  std::function<void(Window&)> shutdown;     // once, after the message loop has ended
};

struct Settings {
  std::string title;
  int width = 1024, height = 768;
  int minWidth = 0, minHeight = 0;  // 0: no minimum
  Rgba background;
  Hooks hooks;
  // The objects bound to page script (filled with Dispatcher::Bind).
  Dispatcher bindings;
  // The tree the start origin is answered from; must outlive the run.
  const AssetTree* assets = nullptr;
  // Lets the engine's WebDriver drive the window (tests only).
  bool allowAutomation = false;
};

}  // namespace korvane::shell
