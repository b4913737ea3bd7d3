#pragma once
// A command's parameters as the printer reads them: split to the count the command takes, and
// numbers checked against their range, every problem logged under the command.

#include "core/print_request.h"
#include "core/problem_log.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

// The value split into `count` fields; `open` is the field that may hold commas (the last one
// when absent). None, and an error, when the value has another shape.
std::optional<std::vector<std::string>> CommandFields(ProblemLog& log, const CommandEntry& entry, std::size_t count,
                                                      std::optional<std::size_t> open);

// A whole number within [low, high]: one out of range is capped with a warning; none, and an
// error, when the field is not a number.
std::optional<long> WholeField(ProblemLog& log, const std::string& field, const char* what, long low, long high);

}  // namespace korvane::print
