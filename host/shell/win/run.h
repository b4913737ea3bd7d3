#pragma once
// The shell on Win32 + WebView2: the Windows entry's way in.

#include "base/result.h"
#include "shell/settings.h"

namespace korvane::shell::win {

// Declares the process DPI-aware, checks (and if the operator agrees, installs) the WebView2
// runtime, creates the window and runs the message loop until the window has closed. Call on
// the thread that is to become the UI thread. The exit status it asks for, as shell::Run
// (shell/run.h).
Result<int> Run(Settings& settings);

}  // namespace korvane::shell::win
