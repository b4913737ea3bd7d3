#pragma once
// Origins as the shell compares them. The start origin ("scheme://host", named by the backend)
// is the shell's own in-memory origin; only its top-level pages reach the host.

#include <string_view>

namespace korvane::shell {

// True when `uri` belongs to `origin` ("scheme://host"; compared without case).
bool IsOfOrigin(std::string_view origin, std::string_view uri);

// True for absolute http:// or https:// addresses with a host: the only kind the page
// runtime hands to the system browser.
bool IsBrowserOpenable(std::string_view url);

}  // namespace korvane::shell
