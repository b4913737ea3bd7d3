/*
 * Cuts a command's JSON value into text fields and reads single fields as numbers or flags.
 * Failure is an empty optional, so the caller words the error.
 */
#include "core/command_fields.h"

#include <charconv>
#include <cmath>

namespace korvane::print {

std::optional<std::string> ScalarText(const nlohmann::json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_number()) return value.dump();
  if (value.is_null()) return "null";
  return std::nullopt;
}

std::optional<std::vector<std::string>> SplitFields(const nlohmann::json& value, std::size_t count,
                                                    std::optional<std::size_t> openField) {
  const std::size_t open = openField.value_or(count - 1);
  auto text = ScalarText(value);
  // A count of 0 wraps open to the largest size and is refused here too.
  if (!text || open >= count) return std::nullopt;
  std::vector<std::string> fields(count);
  std::size_t start = 0;
  for (std::size_t i = 0; i < open; ++i) {
    std::size_t comma = text->find(',', start);
    if (comma == std::string::npos) return std::nullopt;
    fields[i] = text->substr(start, comma - start);
    start = comma + 1;
  }
  std::size_t end = text->size();
  for (std::size_t i = count - 1; i > open; --i) {
    // Searching from end - 1 skips the comma already used; at end 0 that would wrap round and
    // search the whole text. A comma before start belongs to the front fields, so the value is too
    // short. With count 4 and open 1, "a,b,c,d,e" gives "a", "b,c", "d", "e".
    std::size_t comma = end == 0 ? std::string::npos : text->rfind(',', end - 1);
    if (comma == std::string::npos || comma < start) return std::nullopt;
    fields[i] = text->substr(comma + 1, end - comma - 1);
    end = comma;
  }
  fields[open] = text->substr(start, end - start);
  return fields;
}

std::optional<double> ParseNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The whole text must be used up, so "12mm" is no number.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number)) return std::nullopt;
  return number;
}

std::optional<long> ParseWhole(std::string_view text) {
  auto number = ParseNumber(text);
  // Checked before rounding, so lround's result fits a 32-bit long; halves round away from zero,
  // "2.5" to 3.
  if (!number || std::fabs(*number) > 2147483647.0) return std::nullopt;
  return std::lround(*number);
}

std::optional<bool> ParseFlag(std::string_view text) {
  if (text == "true") return true;
  if (text == "false") return false;
  if (auto number = ParseNumber(text)) return *number != 0;
  return std::nullopt;
}

}  // namespace korvane::print
