/*
 * Carries calls from a page to bound host methods and turns the outcome back into JSON.
 * HandleMessage parses the message and passes name and arguments to Call, which looks the method
 * up with Find, checks the arguments with CheckArgument, invokes the method and converts its
 * result with ToPageValue. Failures travel as Result errors and end up in the reply's error field.
 * Nothing here is locked and Find returns pointers into the vectors, so binding has to be finished
 * before calls run.
 */
#include "shell/binding.h"

#include <cmath>

namespace korvane::shell {

using nlohmann::json;

json ToPageValue(const MethodResult& result) {
  if (const auto* text = std::get_if<std::string>(&result)) return *text;
  if (const auto* list = std::get_if<std::vector<std::string>>(&result)) {
    if (list->empty()) return nullptr;
    return json(*list);
  }
  return nullptr;
}

const char* ParamTypeName(ParamType type) {
  switch (type) {
    case ParamType::Text:
      return "text";
    case ParamType::Integer:
      return "integer";
    case ParamType::Number:
      return "number";
    case ParamType::Boolean:
      return "boolean";
  }
  return "?";
}

static const char* JsonKindName(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "number";
    default:
      return "value";
  }
}

Status CheckArgument(ParamType type, const json& value) {
  // Stays false for a type outside the enum, so such an argument is refused.
  bool fits = false;
  switch (type) {
    case ParamType::Text:
      fits = value.is_string();
      break;
    case ParamType::Boolean:
      fits = value.is_boolean();
      break;
    case ParamType::Number:
      fits = value.is_number();
      break;
    case ParamType::Integer:
      // A float without a fraction counts as an integer: 3.0 passes, 3.5 does not.
      // is_number_integer covers unsigned values too.
      fits = value.is_number_integer() ||
             (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
      break;
  }
  if (fits) return {};
  return Fail(std::string("expected ") + ParamTypeName(type) + ", got " + JsonKindName(value));
}

void Dispatcher::Bind(BoundObject object) { objects_.push_back(std::move(object)); }

void Dispatcher::BindRuntime(std::vector<BoundMethod> methods) {
  for (auto& m : methods) runtime_.push_back(std::move(m));
}

// Searches in binding order, so the first of two equal names wins. A name under "runtime." is
// looked up among the runtime methods alone, even if some object's module is called runtime.
// Returns null when nothing matches.
const BoundMethod* Dispatcher::Find(std::string_view method) const {
  constexpr std::string_view kRuntime = "runtime.";
  if (method.starts_with(kRuntime)) {
    auto name = method.substr(kRuntime.size());
    for (const auto& m : runtime_)
      if (m.name == name) return &m;
    return nullptr;
  }
  for (const auto& object : objects_) {
    // The closing dot keeps type App from matching "main.Apple.Run". For "main.App.Greet" the
    // prefix is "main.App." and the rest, "Greet", must equal a method name. Without a match the
    // loop goes on, so objects that share module and type are all searched.
    std::string prefix = object.module + "." + object.type + ".";
    if (!method.starts_with(prefix)) continue;
    auto name = method.substr(prefix.size());
    for (const auto& m : object.methods)
      if (m.name == name) return &m;
  }
  return nullptr;
}

Result<json> Dispatcher::Call(std::string_view method, const json& args) const {
  const BoundMethod* target = Find(method);
  if (!target) return Fail("method not bound: " + std::string(method));
  // Has to come before the count, because size() also answers for other JSON kinds: 0 for null,
  // the number of members for an object.
  if (!args.is_array()) return Fail(std::string(method) + ": arguments must be a list");
  if (args.size() != target->params.size()) {
    return Fail(std::string(method) + ": expects " + std::to_string(target->params.size()) + " argument(s), got " +
                std::to_string(args.size()));
  }
  for (size_t i = 0; i < args.size(); ++i) {
    // The first misfit ends the call before the method runs. Positions count from 1, as in
    // "main.App.Greet: argument 1 expected text, got number".
    if (auto fits = CheckArgument(target->params[i], args[i]); !fits)
      return Fail(std::string(method) + ": argument " + std::to_string(i + 1) + " " + fits.error());
  }
  Result<MethodResult> result;
  try {
    result = target->invoke(args);
  } catch (const std::exception& e) {
    // Methods report failures as results; this only keeps a stray exception (bad_alloc) from
    // taking the call's thread and the process down.
    result = Fail(e.what());
  }
  if (!result) return Fail(std::string(method) + ": " + result.error());
  return ToPageValue(*result);
}

std::string Dispatcher::HandleMessage(std::string_view message) const {
  json reply = {{"id", 0}};
  // With exceptions off, broken JSON yields a discarded value, which is not an object, so the next
  // check catches both cases.
  json call = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!call.is_object()) {
    reply["error"] = "malformed call: not a JSON object";
    return reply.dump();
  }
  // A text or fractional id is not echoed; the reply then keeps id 0.
  if (auto id = call.find("id"); id != call.end() && id->is_number_integer()) reply["id"] = *id;
  auto method = call.find("method");
  if (method == call.end() || !method->is_string()) {
    reply["error"] = "malformed call: no method name";
    return reply.dump();
  }
  auto args = call.find("args");
  // Missing args mean an empty list, but an explicit null is passed on and rejected by Call.
  auto result = Call(method->get<std::string>(), args == call.end() ? json::array() : *args);
  if (result) {
    reply["result"] = *std::move(result);
  } else {
    reply["error"] = std::move(result).error();
  }
  // Page texts may be any bytes the host produced (file names); never throw on bad UTF-8.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace korvane::shell
