#pragma once
// Bound methods and the call dispatch behind the page bridge. A page call arrives as JSON text
// {"id":n,"method":"main.App.Greet","args":[...]}; the answer goes back as
// {"id":n,"result":...} or {"id":n,"error":"..."}. Nothing here is tied to a windowing system.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace korvane::shell {

enum class ParamType { Text, Integer, Number, Boolean };

// What a bound method gives back: nothing, a text, or a list of texts.
using MethodResult = std::variant<std::monostate, std::string, std::vector<std::string>>;

// The page's view of a result: text → string, list → array, empty list → null, nothing → null.
nlohmann::json ToPageValue(const MethodResult& result);

struct BoundMethod {
  std::string name;
  std::vector<ParamType> params;
  // Called only with arguments that match `params` in number and type; an error rejects the
  // page's promise with its text.
  std::function<Result<MethodResult>(const nlohmann::json& args)> invoke;
};

// One bound object: reachable in the page as <namespace>.<module>.<type>.<method>.
struct BoundObject {
  std::string module;  // "main"
  std::string type;    // "App"
  std::vector<BoundMethod> methods;
};

class Dispatcher {
 public:
  void Bind(BoundObject object);
  // Methods of the shell's own page runtime, called as "runtime.<name>".
  void BindRuntime(std::vector<BoundMethod> methods);

  const std::vector<BoundObject>& Objects() const { return objects_; }
  const std::vector<BoundMethod>& RuntimeMethods() const { return runtime_; }

  // `method` is "module.Type.Method" or "runtime.Method"; `args` must be a JSON array. The
  // method's result as a page value.
  Result<nlohmann::json> Call(std::string_view method, const nlohmann::json& args) const;

  // A whole message from the page → the reply text. Malformed messages get an error reply
  // (id 0 when even the id cannot be read).
  std::string HandleMessage(std::string_view message) const;

 private:
  const BoundMethod* Find(std::string_view method) const;

  std::vector<BoundObject> objects_;
  std::vector<BoundMethod> runtime_;
};

// Fails with why an argument does not fit.
Status CheckArgument(ParamType type, const nlohmann::json& value);
const char* ParamTypeName(ParamType type);

}  // namespace korvane::shell
