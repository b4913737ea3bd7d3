#pragma once
// Which part of the printer carries out each kind of command the job reading knows.

#include "core/command_reading.h"
#include "core/label_builder.h"
#include "core/label_output.h"

namespace korvane::print {

struct PrinterParts {
  LabelBuilder& label;
  LabelOutput& output;
};

// Carries out a command read without error.
void RunCommand(PrinterParts& parts, const ReadCommand& command);

}  // namespace korvane::print
