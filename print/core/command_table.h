#pragma once
// The commands the printer knows: each one's parameter count and the part of the printer that
// carries it out.

#include "core/label_builder.h"
#include "core/label_output.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace korvane::print {

struct PrinterParts {
  LabelBuilder& label;
  LabelOutput& output;
};

struct CommandSpec {
  std::string_view name;
  std::size_t parameters;
  void (*run)(PrinterParts& parts, const std::vector<std::string>& fields);
  // The field that may hold commas (the picture address); the last one when absent.
  std::optional<std::size_t> open = std::nullopt;
  bool opensPort = false;  // the one command allowed while the port is closed
};

// The command of that name; none for a name the printer does not know.
const CommandSpec* FindCommand(std::string_view name);

}  // namespace korvane::print
