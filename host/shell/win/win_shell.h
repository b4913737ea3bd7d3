#pragma once
// The Win32 + WebView2 backend of the desktop shell.

#include <optional>
#include <string>

#include "shell/settings.h"

namespace korvane::shell::win {

// Declares the process DPI-aware, checks (and if the operator agrees, installs) the WebView2
// runtime, creates the window, runs the message loop until the window closes and returns
// nothing, or the reason the shell could not start. Call on the thread that is to become the
// UI thread.
std::optional<std::string> Run(Settings& settings);

}  // namespace korvane::shell::win
