#include "shell/runtime.h"

#include <stdexcept>

#include "shell/origin.h"

namespace korvane::shell {

std::vector<BoundMethod> MakeRuntimeMethods(std::function<bool(const std::string&)> openInBrowser,
                                            std::function<void()> quit) {
  std::vector<BoundMethod> methods;
  methods.push_back({"BrowserOpenURL", {ParamType::Text}, [openInBrowser](const nlohmann::json& args) -> MethodResult {
                       std::string url = args[0].get<std::string>();
                       if (!IsBrowserOpenable(url)) throw std::runtime_error("only http and https addresses can be opened");
                       if (!openInBrowser(url)) throw std::runtime_error("the system browser could not be started");
                       return {};
                     }});
  methods.push_back({"Quit", {}, [quit](const nlohmann::json&) -> MethodResult {
                       quit();
                       return {};
                     }});
  return methods;
}

}  // namespace korvane::shell
