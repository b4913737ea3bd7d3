// Reading a job's commands once: each command's shape and fields, the port's state between
// commands, and the tag write that goes with each PTK_PrintLabel.
#include "core/command_reading.h"

#include "core/command_fields.h"

#include <cmath>

namespace korvane::print {
namespace {

// The picture address is field 3 of 8: three fields are cut before it and four after it.
// FindCommand hands out pointers into this table, which stay valid for the whole run.
constexpr CommandShape kCommands[] = {
    {"PTK_OpenUSBPort", CommandKind::OpenPort, 1, std::nullopt, true},
    {"PTK_CloseUSBPort", CommandKind::ClosePort, 0},
    {"PTK_ClearBuffer", CommandKind::ClearBuffer, 0},
    {"PTK_SetDarkness", CommandKind::SetDarkness, 1},
    {"PTK_SetPrintSpeed", CommandKind::SetSpeed, 1},
    {"PTK_SetDirection", CommandKind::SetDirection, 1},
    {"PTK_SetLabelHeight", CommandKind::SetLabelHeight, 4},
    {"PTK_SetLabelWidth", CommandKind::SetLabelWidth, 1},
    {"PTK_PrintLabel", CommandKind::PrintLabel, 2},
    {"PTK_DrawText_TrueType", CommandKind::DrawText, 11},
    {"PTK_DrawBar2D_QR", CommandKind::DrawQr, 10},
    {"PTK_AnyGraphicsPrint", CommandKind::DrawPictureFromAddress, 8, 3},
    {"PTK_AnyGraphicsPrint_Base64", CommandKind::DrawPictureFromData, 8},
    {"PTK_RWRFIDLabel", CommandKind::WriteTag, 6},
};

// A whole number exactly: "1", " 1", "+1" and "1.0" are 1; "0.6" and "1e400" are none.
std::optional<long> ExactWhole(std::string_view text) {
  auto number = ParseNumber(text);
  // The range test comes before the cast, which is undefined for a double that long cannot hold.
  if (!number || std::fabs(*number) > 2147483647.0 || *number != std::floor(*number)) return std::nullopt;
  return long(*number);
}

std::string Start(const std::string& text) { return text.substr(0, 40); }

// The value's fields, or why the value has another shape.
Result<std::vector<std::string>> Fields(const CommandEntry& entry, const CommandShape& shape) {
  // A command without parameters accepts whatever value it is given and ignores it.
  if (shape.parameters == 0) return std::vector<std::string>{};
  // SplitFields needs at least two fields, so a single parameter is taken whole, commas included.
  if (shape.parameters == 1) {
    auto text = ScalarText(entry.value);
    if (!text) return Fail("the value must be a text, a number or a boolean");
    return std::vector<std::string>{*text};
  }
  auto fields = SplitFields(entry.value, shape.parameters, shape.open);
  if (!fields) return Fail("expects " + std::to_string(shape.parameters) + " comma-separated parameters");
  return *std::move(fields);
}

// "mode,form,start,length,bank,data". A write whose mode, form or bank reads as nothing the
// printer takes is a write no tag takes: its label is marked VOID or left out like one with bad
// data, never printed as if its tag held a code.
std::optional<TagWriteCommand> ReadTagWrite(ReadCommand& command, const TagRules& rules) {
  // Indexing up to f[5] relies on ReadJob having filled the fields by the six-parameter shape
  // first.
  const auto& f = command.fields;
  const auto mode = ExactWhole(f[0]);
  // An unreadable mode is an empty optional, which equals neither 0 nor 1: it passes this test and
  // fails at mode != 1 below.
  if (mode == 0) {
    command.warning = "read mode has no effect";
    return std::nullopt;
  }
  TagWriteCommand write;
  // Only the copy kept for reports is cut to 64 bytes; PrepareTagWrite gets the full data.
  write.data = f[5].substr(0, 64);
  const auto form = ExactWhole(f[1]);
  const auto bank = ExactWhole(f[4]);
  if (mode != 1) {
    write.hex = Fail("read/write mode \"" + Start(f[0]) + "\" is neither 0 (read) nor 1 (write)");
  } else if (!form) {
    write.hex = Fail("data form \"" + Start(f[1]) + "\" is not a whole number");
  } else if (!bank || (*bank != 0 && *bank != 1 && *bank != 3)) {
    write.hex = Fail("memory bank must be 0, 1 or 3");
  } else {
    write.bank = static_cast<TagBank>(*bank);
    write.hex = PrepareTagWrite(int(*form), write.bank, f[5], rules.epcCapacityBits);
  }
  return write;
}

}  // namespace

const CommandShape* FindCommand(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// One pass in job order carrying two pieces of state: whether the port is open, and the tag write
// waiting for the next PTK_PrintLabel. Each command gets an entry even when it fails, so entry i
// has position i + 1. A failed command sets its error and the pass goes on.
JobReading ReadJob(const std::vector<CommandEntry>& commands, const TagRules& rules) {
  JobReading job;
  job.commands.reserve(commands.size());
  bool portOpen = false;
  std::optional<TagWriteCommand> pending;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    ReadCommand& command = job.commands.emplace_back();
    command.position = i + 1;
    command.name = commands[i].name;
    command.shape = FindCommand(command.name);
    const bool print = command.is(CommandKind::PrintLabel);
    // Counted before any check can fail, so a refused label still uses up its number: if the
    // second of three fails, the third keeps order 3.
    if (print) command.order = ++job.labels;
    if (!command.shape) {
      command.error = "unknown command; skipped";
      continue;
    }
    // Taken before the port and field checks, so a label that fails them still uses up its write.
    // Otherwise the next label would get a tag meant for this one.
    if (print) command.tag = std::exchange(pending, std::nullopt);
    // A tag write met while the port is closed stops here and never becomes pending.
    if (!portOpen && !command.shape->opensPort) {
      command.error = "the printer port is not open; command not carried out";
      continue;
    }
    auto fields = Fields(commands[i], *command.shape);
    if (!fields) {
      command.error = fields.error();
      continue;
    }
    command.fields = *std::move(fields);
    const auto& f = command.fields;
    switch (command.shape->kind) {
      case CommandKind::OpenPort:
        // A failed open leaves portOpen as it was, so a port opened earlier stays open.
        if (const auto port = ParseWhole(f[0]); !port || *port < 1 || *port > 255) {
          command.error = "USB port must be 1-255; port not opened";
        } else {
          if (portOpen) command.warning = "the port was already open";
          portOpen = true;
        }
        break;
      case CommandKind::ClosePort:
        // A pending tag write outlives the close and goes to the next PTK_PrintLabel.
        portOpen = false;
        break;
      case CommandKind::ClearBuffer:
        pending.reset();
        break;
      case CommandKind::PrintLabel:
        // Only readability is tested here, not the range of either number.
        if (!ParseWhole(f[0]))
          command.error = "number of labels \"" + Start(f[0]) + "\" is not a number";
        else if (!ParseWhole(f[1]))
          command.error = "copies \"" + Start(f[1]) + "\" is not a number";
        break;
      case CommandKind::WriteTag:
        // A read-mode command returns nothing and leaves an earlier pending write in place. A
        // write with bad data is still returned and replaces it, so its label can be refused or
        // voided.
        if (auto write = ReadTagWrite(command, rules)) {
          if (pending) command.warning = "a second tag write for the same label replaces the first";
          pending = std::move(write);
        }
        break;
      default:
        break;
    }
  }
  job.writeAfterLast = pending.has_value();
  job.portLeftOpen = portOpen;
  return job;
}

// The command's own error wins over tag problems, and a label without a tag write is not refused
// here.
std::optional<std::string> PrintRefusal(const ReadCommand& print, const TagRules& rules) {
  if (print.error) return print.error;
  if (!print.tag) return std::nullopt;
  const TagWriteCommand& tag = *print.tag;
  // With printBadDataAsVoid set, a failed hex passes without refusal, so the caller must test
  // tag.hex again before using it.
  if (!tag.hex && !rules.printBadDataAsVoid)
    return "tag data \"" + tag.data + "\" cannot be written (" + tag.hex.error() + "); label not printed";
  if (tag.hex && tag.bank != TagBank::Epc && !rules.otherBanks)
    return std::string("a tag write into the ") + (tag.bank == TagBank::User ? "user" : "reserved") +
           " memory bank (data \"" + tag.data + "\") cannot be carried out by this printer; label not printed";
  return std::nullopt;
}

}  // namespace korvane::print
