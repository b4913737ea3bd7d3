#include "core/print_request.h"

namespace korvane::print {
namespace {

// The parser builds a value per nesting level and per item before anything can be refused, so
// a body of a few megabytes of "[[[[" or "[0,0,0" would cost hundreds of megabytes. A print
// request nests two levels deep (three with its text's list) and holds some ten items a label.
// Fails with what is wrong.
Status CheckShape(std::string_view text) {
  std::size_t depth = 0, items = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        quoted = false;
      continue;
    }
    switch (c) {
      case '"':
        quoted = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxJsonDepth) return Fail("nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        [[fallthrough]];
      case ',':
        if (++items > kMaxJsonItems) return Fail("more than " + std::to_string(kMaxJsonItems) + " items");
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return {};
}

}  // namespace

Result<std::vector<CommandEntry>> ParsePrintRequest(std::string_view body) {
  using nlohmann::json;
  if (Status shape = CheckShape(body); !shape) return Fail("body is " + shape.error());
  json request = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return Fail("body is not JSON");
  if (!request.is_object()) return Fail("body is not a JSON object");

  auto reqParam = request.find("reqParam");
  if (reqParam == request.end()) return Fail("\"reqParam\" is missing");
  if (!reqParam->is_string() || reqParam->get_ref<const std::string&>() != "1")
    return Fail("\"reqParam\" must be the text \"1\"");

  auto params = request.find("printparams");
  if (params == request.end()) return Fail("\"printparams\" is missing");
  if (!params->is_string()) return Fail("\"printparams\" must be a JSON string holding the command list");

  const auto& listText = params->get_ref<const std::string&>();
  if (Status shape = CheckShape(listText); !shape) return Fail("\"printparams\" is " + shape.error());
  json list = json::parse(listText, nullptr, /*allow_exceptions=*/false);
  if (list.is_discarded()) return Fail("\"printparams\" is not JSON text");
  if (!list.is_array()) return Fail("\"printparams\" is not a JSON list");

  std::vector<CommandEntry> commands;
  commands.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& entry = list[i];
    if (!entry.is_object() || entry.size() != 1)
      return Fail("command " + std::to_string(i + 1) + " is not an object with exactly one member");
    auto member = entry.begin();
    commands.push_back({member.key(), std::move(member.value())});
  }
  return commands;
}

}  // namespace korvane::print
