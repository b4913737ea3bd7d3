#pragma once
// A command's numbers as the printer takes them: checked against their range, every problem
// logged under the command.

#include "core/problem_log.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

// A whole number within [low, high]: one out of range is capped with a warning; none, and an
// error, when the field is not a number.
std::optional<long> WholeField(ProblemLog& log, const std::string& field, const char* what, long low, long high);

}  // namespace korvane::print
