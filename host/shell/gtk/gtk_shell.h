#pragma once
// The GTK 3 + WebKitGTK 4.1 backend of the desktop shell.

#include <optional>
#include <string>

#include "shell/engine_version.h"
#include "shell/settings.h"

namespace korvane::shell::gtk {

// The oldest WebKitGTK the backend accepts: it needs script evaluation in a named world
// (webkit_web_view_evaluate_javascript) and URI-scheme responses with a status and type,
// both of which WebKitGTK 2.40 provides for the 4.1 API.
inline constexpr EngineVersion kMinimumWebKitGtk{2, 40, 0};

// The WebKitGTK library this process has loaded.
EngineVersion InstalledWebKitGtk();

// Creates the window, runs the message loop until the window closes and returns nothing, or
// the reason the shell could not start. Call on the thread that is to become the UI thread.
std::optional<std::string> Run(Settings& settings);

}  // namespace korvane::shell::gtk
