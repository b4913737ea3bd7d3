#pragma once
// The one web view, with the shell's fixed behaviour: no context menu, developer tools,
// browser keys, zoom or swipe navigation; the start origin's scheme, the page channel's relay,
// and the engine's events (page messages, completed navigations, a dead page process).

#include <webkit2/webkit2.h>

#include "shell/engine.h"
#include "base/result.h"

namespace korvane::shell::gtk {

// A floating reference, for the window to take. `events` outlives the view.
Result<WebKitWebView*> NewWebView(const WindowOptions& options, EngineEvents& events);

// The shown page, or "" before the first navigation.
std::string ShownUri(WebKitWebView* view);

}  // namespace korvane::shell::gtk
