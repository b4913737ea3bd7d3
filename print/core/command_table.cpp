#include "core/command_table.h"

namespace korvane::print {
namespace {

using Fields = std::vector<std::string>;

template <void (LabelBuilder::*handler)(const Fields&)>
void OnLabel(PrinterParts& parts, const Fields& fields) {
  (parts.label.*handler)(fields);
}

void Print(PrinterParts& parts, const Fields& fields) { parts.output.PrintLabel(fields); }

constexpr CommandSpec kCommands[] = {
    {"PTK_OpenUSBPort", 1, &OnLabel<&LabelBuilder::OpenPort>, std::nullopt, true},
    {"PTK_CloseUSBPort", 0, &OnLabel<&LabelBuilder::ClosePort>},
    {"PTK_ClearBuffer", 0, &OnLabel<&LabelBuilder::ClearBuffer>},
    {"PTK_SetDarkness", 1, &OnLabel<&LabelBuilder::SetDarkness>},
    {"PTK_SetPrintSpeed", 1, &OnLabel<&LabelBuilder::SetSpeed>},
    {"PTK_SetDirection", 1, &OnLabel<&LabelBuilder::SetDirection>},
    {"PTK_SetLabelHeight", 4, &OnLabel<&LabelBuilder::SetLabelHeight>},
    {"PTK_SetLabelWidth", 1, &OnLabel<&LabelBuilder::SetLabelWidth>},
    {"PTK_PrintLabel", 2, &Print},
    {"PTK_DrawText_TrueType", 11, &OnLabel<&LabelBuilder::DrawText>},
    {"PTK_DrawBar2D_QR", 10, &OnLabel<&LabelBuilder::DrawQr>},
    {"PTK_AnyGraphicsPrint", 8, &OnLabel<&LabelBuilder::DrawPictureFromAddress>, 3},
    {"PTK_AnyGraphicsPrint_Base64", 8, &OnLabel<&LabelBuilder::DrawPictureFromData>},
    {"PTK_RWRFIDLabel", 6, &OnLabel<&LabelBuilder::WriteTag>},
};

}  // namespace

const CommandSpec* FindCommand(std::string_view name) {
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace korvane::print
