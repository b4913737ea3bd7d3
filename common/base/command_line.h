#pragma once
// The one reader of the three programs' command lines: "--name value", "--name=value" and bare
// flags, checked against the program's table of options. Each program gives its options their
// meaning; this only splits and checks the shape.

#include "base/result.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct OptionSpec {
  std::string_view name;  // with its dashes: "--port"
  // What the value must be, for the refusal of an option without one ("a number from 0 to
  // 65535"); empty for a flag, which takes no value.
  std::string_view value = {};
};

struct GivenOption {
  std::string_view name;  // as in the table
  std::optional<std::string> value;
};

// The options in the order given. "-h" stands for "--help" where the table has it. Refuses an
// option the table lacks ("unknown option --x"), a flag given a value, an option without one and
// any argument that is not an option.
Result<std::vector<GivenOption>> ReadCommandLine(int argc, char** argv, std::span<const OptionSpec> table);

}  // namespace korvane
