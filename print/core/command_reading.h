#pragma once
// Every command of a job read once into what it means, for the interpreter that carries the job
// out and for the plan of the job's record alike: which command it is, its fields, why it cannot
// be carried out, and for each PTK_PrintLabel its place among the job's labels and the tag write
// that goes with it. What a job prints and which tag each label gets is decided here and nowhere
// else, so the record of a job and the labels the printer is sent cannot disagree.

#include "base/result.h"
#include "core/print_request.h"
#include "core/tag_write.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

enum class CommandKind {
  OpenPort,
  ClosePort,
  ClearBuffer,
  SetDarkness,
  SetSpeed,
  SetDirection,
  SetLabelHeight,
  SetLabelWidth,
  PrintLabel,
  DrawText,
  DrawQr,
  DrawPictureFromAddress,
  DrawPictureFromData,
  WriteTag,
};

// A command the printer knows: its name and how its value splits into fields.
struct CommandShape {
  std::string_view name;
  CommandKind kind;
  std::size_t parameters;
  // The field that may hold commas (the picture address); the last one when absent.
  std::optional<std::size_t> open = std::nullopt;
  bool opensPort = false;  // the one command allowed while the port is closed
};

// The command of that name; none for a name the printer does not know.
const CommandShape* FindCommand(std::string_view name);

// A PTK_RWRFIDLabel write as it will be carried out.
struct TagWriteCommand {
  TagBank bank = TagBank::Epc;
  Result<std::string> hex;  // the upper-case hexadecimal data written, or why no tag takes it
  std::string data;         // as the job gave it (its start), to name it in a report
};

struct ReadCommand {
  std::size_t position = 0;  // 1-based in the job
  std::string name;
  const CommandShape* shape = nullptr;  // none: unknown command
  std::vector<std::string> fields;
  // Why the command is not carried out (unknown, the port closed, a value of another shape,
  // a parameter that reads as nothing the command takes); logged as the command's error.
  std::optional<std::string> error;
  std::optional<std::string> warning;  // carried out, but not as the job may have meant
  // PTK_PrintLabel: which one of the job (1-based; every one counts, carried out or not), and the
  // tag write since the previous one. Every PTK_PrintLabel ends its label, printed or not.
  long order = 0;
  std::optional<TagWriteCommand> tag;

  bool is(CommandKind kind) const { return shape && shape->kind == kind; }
};

struct JobReading {
  std::vector<ReadCommand> commands;
  long labels = 0;              // PTK_PrintLabel commands
  bool writeAfterLast = false;  // a tag write that no PTK_PrintLabel follows
  bool portLeftOpen = false;    // the job ended with the port open
};

// Reads the job under the tag rules of the printer that carries it out.
JobReading ReadJob(const std::vector<CommandEntry>& commands, const TagRules& rules);

// Why the PTK_PrintLabel cannot print anything under the tag rules, from the job's text alone;
// nullopt when it may (a budget or the printer may still stop it).
std::optional<std::string> PrintRefusal(const ReadCommand& print, const TagRules& rules);

}  // namespace korvane::print
