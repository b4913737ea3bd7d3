#pragma once
// Reading the body of one print job: {"reqParam":"1","printparams":"<JSON text of the command list>"}.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::printer_sim {

// One entry of the command list: the command's name and its value as sent.
struct CommandEntry {
  std::string name;
  nlohmann::json value;
};

struct ParsedJob {
  bool ok = false;
  std::string error;  // set when !ok: what is wrong with the body
  std::vector<CommandEntry> commands;
};

// Never throws; a body that is not a print request gives ok == false and no commands.
ParsedJob ParsePrintRequest(std::string_view body);

}  // namespace korvane::printer_sim
