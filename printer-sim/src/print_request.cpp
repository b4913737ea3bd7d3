/*
 * Turns a request body into a command list by parsing twice: the body, then the text of its
 * "printparams" member, which is JSON again. The first check that fails ends the work with a
 * message and an empty list.
 */
#include "print_request.h"

namespace korvane::printer_sim {
namespace {

ParsedJob Fail(std::string message) {
  ParsedJob job;
  job.error = std::move(message);
  return job;
}

}  // namespace

ParsedJob ParsePrintRequest(std::string_view body) {
  using nlohmann::json;
  json request = json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded()) return Fail("body is not JSON");
  if (!request.is_object()) return Fail("body is not a JSON object");

  auto reqParam = request.find("reqParam");
  if (reqParam == request.end()) return Fail("\"reqParam\" is missing");
  // The number 1 is refused, only the text passes. The type test comes first because get_ref
  // throws on another type.
  if (!reqParam->is_string() || reqParam->get_ref<const std::string&>() != "1")
    return Fail("\"reqParam\" must be the text \"1\"");

  auto params = request.find("printparams");
  if (params == request.end()) return Fail("\"printparams\" is missing");
  if (!params->is_string()) return Fail("\"printparams\" must be a JSON string holding the command list");

  const auto& listText = params->get_ref<const std::string&>();
  json list = json::parse(listText, nullptr, /*allow_exceptions=*/false);
  if (list.is_discarded()) return Fail("\"printparams\" is not JSON text");
  if (!list.is_array()) return Fail("\"printparams\" is not a JSON list");

  ParsedJob job;
  job.commands.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto& entry = list[i];
    // A json object sorts its members by key, so two commands in one object would lose the order
    // they were sent in. Messages count entries from 1.
    if (!entry.is_object() || entry.size() != 1)
      return Fail("command " + std::to_string(i + 1) + " is not an object with exactly one member");
    auto member = entry.begin();
    job.commands.push_back({member.key(), std::move(member.value())});
  }
  job.ok = true;
  return job;
}

}  // namespace korvane::printer_sim
