#pragma once
// Reading the body of one print job: {"reqParam":"1","printparams":"<JSON text of the command list>"}.

#include "base/result.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

// One entry of the command list: the command's name and its value as sent.
struct CommandEntry {
  std::string name;
  nlohmann::json value;
};

// What a body and its command list may hold before they are parsed: a 10,000-label job has some
// 100,000 items at three levels.
inline constexpr std::size_t kMaxJsonDepth = 16;
inline constexpr std::size_t kMaxJsonItems = 1'000'000;

// The job's commands in order, or what is wrong with a body that is not a print request.
// Never throws.
Result<std::vector<CommandEntry>> ParsePrintRequest(std::string_view body);

}  // namespace korvane::print
