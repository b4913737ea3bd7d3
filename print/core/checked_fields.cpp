/*
 * Reads a text field as a whole number within the caller's limits and logs what it refuses or
 * changes.
 */
#include "core/checked_fields.h"

#include "core/command_fields.h"

#include <algorithm>

namespace korvane::print {

std::optional<long> WholeField(ProblemLog& log, const std::string& field, const char* what, long low, long high) {
  auto value = ParseWhole(field);
  if (!value) {
    log.Error(std::string(what) + " \"" + field.substr(0, 40) + "\" is not a number");
    return std::nullopt;
  }
  // The value is already rounded here: with a top of 10, "10.4" passes silently as 10, "10.6" is
  // capped.
  if (*value < low || *value > high) {
    const long capped = std::clamp(*value, low, high);
    log.Warning(std::string(what) + " " + std::to_string(*value) + " is out of range; " + std::to_string(capped) +
                " used");
    return capped;
  }
  return value;
}

}  // namespace korvane::print
