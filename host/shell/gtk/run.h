#pragma once
// The shell on GTK 3 + WebKitGTK 4.1: the entry's way in.

#include "base/result.h"
#include "shell/settings.h"

namespace korvane::shell::gtk {

// Creates the window, runs the message loop until the window has closed. Call on the thread
// that is to become the UI thread. The exit status it asks for, as shell::Run (shell/run.h).
Result<int> Run(Settings& settings);

}  // namespace korvane::shell::gtk
