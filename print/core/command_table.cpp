// The printer's parts by kind of command: the label's state, or the label going out.
#include "core/command_table.h"

namespace korvane::print {

void RunCommand(PrinterParts& parts, const ReadCommand& command) {
  LabelBuilder& label = parts.label;
  const auto& f = command.fields;
  switch (command.shape->kind) {
    case CommandKind::OpenPort:
    case CommandKind::ClosePort:
    case CommandKind::WriteTag:
      return;  // the port and the tag writes are the job reading's
    case CommandKind::ClearBuffer:
      return label.ClearLabel();
    case CommandKind::SetDarkness:
      return label.SetDarkness(f);
    case CommandKind::SetSpeed:
      return label.SetSpeed(f);
    case CommandKind::SetDirection:
      return label.SetDirection(f);
    case CommandKind::SetLabelHeight:
      return label.SetLabelHeight(f);
    case CommandKind::SetLabelWidth:
      return label.SetLabelWidth(f);
    case CommandKind::PrintLabel:
      return parts.output.PrintLabel(command);
    case CommandKind::DrawText:
      return label.DrawText(f);
    case CommandKind::DrawQr:
      return label.DrawQr(f);
    case CommandKind::DrawPictureFromAddress:
      return label.DrawPictureFromAddress(f);
    case CommandKind::DrawPictureFromData:
      return label.DrawPictureFromData(f);
  }
}

}  // namespace korvane::print
