#pragma once
// The start origin on Windows: https://korvane.localhost/, answered from memory in the web view's
// resource-request event (custom schemes need runtimes newer than the oldest one accepted).

#include <optional>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "shell/engine.h"
#include "shell/win/com.h"
#include "shell/win/subscription.h"

namespace korvane::shell::win {

inline constexpr std::string_view kStartOrigin = "https://korvane.localhost";
inline constexpr std::string_view kStartUrl = "https://korvane.localhost/";
inline constexpr const wchar_t* kStartFilter = L"https://korvane.localhost/*";

// True when `uri` belongs to the start origin (scheme and host compared without case; no port,
// no user information).
bool IsStartOrigin(std::string_view uri);

// The path of a start-origin address ("/" when it has none), without query or fragment;
// nullopt for an address of another origin.
std::optional<std::string> StartOriginPath(std::string_view uri);

// Lets the start origin's requests through to `events`, whose answers go back to the view as
// responses that `environment` makes. `events` outlives the subscription.
Subscription AnswerStartOriginRequests(const ComPtr<ICoreWebView2>& view,
                                       const ComPtr<ICoreWebView2Environment>& environment, EngineEvents& events);

}  // namespace korvane::shell::win
