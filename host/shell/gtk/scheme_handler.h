#pragma once
// The start origin on WebKitGTK: a custom scheme whose requests the core answers from the
// asset tree.

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/engine.h"

namespace korvane::shell::gtk {

inline constexpr std::string_view kStartScheme = "korvane";
inline constexpr std::string_view kStartOrigin = "korvane://app";
// The engine's user-content allow lists take patterns.
inline constexpr std::string_view kStartOriginPattern = "korvane://app/*";

// `events` outlives `context`.
void RegisterStartOriginScheme(WebKitWebContext* context, EngineEvents& events);

}  // namespace korvane::shell::gtk
