#pragma once
// The page runtime's own methods: window.runtime.BrowserOpenURL(url) and window.runtime.Quit().

#include <functional>
#include <string>
#include <vector>

#include "shell/binding.h"
#include "base/result.h"

namespace korvane::shell {

// `openInBrowser` gets only http/https addresses; other addresses reject the page's promise
// without reaching it, and so does a failure of `openInBrowser`.
std::vector<BoundMethod> MakeRuntimeMethods(std::function<Status(const std::string&)> openInBrowser,
                                            std::function<void()> quit);

}  // namespace korvane::shell
