#pragma once
// The start origin: the shell's own in-memory origin, answered from the asset tree. Only its
// top-level pages receive the page bridge and may reach the host.

#include <string>
#include <string_view>

namespace korvane::shell {

inline constexpr std::string_view kStartScheme = "korvane";
inline constexpr std::string_view kStartHost = "app";
inline constexpr std::string_view kStartUrl = "korvane://app/";
// Pattern for the engine's user-content allow lists.
inline constexpr std::string_view kStartOriginPattern = "korvane://app/*";

// True when `uri` belongs to the start origin (scheme and host compared without case).
bool IsStartOrigin(std::string_view uri);

// True for absolute http:// or https:// addresses with a host: the only kind the page
// runtime hands to the system browser.
bool IsBrowserOpenable(std::string_view url);

}  // namespace korvane::shell
