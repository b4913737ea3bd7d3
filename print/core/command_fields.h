#pragma once
// Turning a command's value into its parameters: a multi-parameter value is one text split
// at its commas, one field (the last, unless told otherwise) keeping whatever commas remain.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

// Text form of a scalar value: a text as is, a number in JSON form, a boolean as "true"/"false",
// null as "null". Lists and records have no text form (nullopt).
std::optional<std::string> ScalarText(const nlohmann::json& value);

// Exactly `count` fields (count >= 2), or nullopt when the value holds fewer. The fields before
// `open` (the last field when not given) are cut from the front and those after it from the
// back, so field `open` (a text or an address, which may hold commas) keeps the rest.
std::optional<std::vector<std::string>> SplitFields(const nlohmann::json& value, std::size_t count,
                                                    std::optional<std::size_t> open = std::nullopt);

// Decimal number, surrounding blanks allowed; nullopt for anything else (inf/nan included).
std::optional<double> ParseNumber(std::string_view text);
// A number rounded to the nearest whole number, nullopt when out of the 32-bit range.
std::optional<long> ParseWhole(std::string_view text);
// "true"/"false", or a number (non-zero is true).
std::optional<bool> ParseFlag(std::string_view text);

}  // namespace korvane::print
