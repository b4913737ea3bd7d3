#pragma once
// The page runtime of the shell's own pages: window.runtime.BrowserOpenURL(url) and
// window.runtime.Quit().

#include <functional>
#include <string>
#include <vector>

#include "shell/binding.h"

namespace korvane::shell {

// `openInBrowser` gets only http/https addresses and answers whether the system took it;
// other addresses reject the page's promise without reaching it.
std::vector<BoundMethod> MakeRuntimeMethods(std::function<bool(const std::string&)> openInBrowser,
                                            std::function<void()> quit);

}  // namespace korvane::shell
