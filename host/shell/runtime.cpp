/*
 * Builds the methods that page script finds under window.runtime; the real work is left to the two
 * callbacks, of which each method keeps its own copy.
 */
#include "shell/runtime.h"

#include "shell/origin.h"

namespace korvane::shell {

std::vector<BoundMethod> MakeRuntimeMethods(std::function<Status(const std::string&)> openInBrowser,
                                            std::function<void()> quit) {
  std::vector<BoundMethod> methods;
  methods.push_back(
      {"BrowserOpenURL", {ParamType::Text}, [openInBrowser](const nlohmann::json& args) -> Result<MethodResult> {
         // Relies on a string as the first argument, as the declared ParamType::Text says.
         std::string url = args[0].get<std::string>();
         if (!IsBrowserOpenable(url)) return Fail("only http and https addresses can be opened");
         if (auto opened = openInBrowser(url); !opened)
           return Fail(std::string("the system browser could not be started: ").append(opened.error()));
         return MethodResult{};
       }});
  // Takes no arguments; its result is made only after quit() has returned.
  methods.push_back({"Quit", {}, [quit](const nlohmann::json&) -> Result<MethodResult> {
                       quit();
                       return MethodResult{};
                     }});
  return methods;
}

}  // namespace korvane::shell
