#include "core/job_plan.h"

#include "core/command_fields.h"
#include "core/tag_write.h"

namespace korvane::print {

std::vector<LabelRecord> PlanLabels(const std::vector<CommandEntry>& commands, const TagRules& rules) {
  std::vector<LabelRecord> labels;
  std::optional<std::string> epc;
  std::optional<std::string> refused;
  for (const auto& command : commands) {
    if (command.name == "PTK_RWRFIDLabel") {
      // "mode,form,start,length,bank,data": a write (mode 1) into the reserved, EPC or user bank.
      auto f = SplitFields(command.value, 6);
      if (!f || (*f)[0] != "1") continue;
      const auto form = ParseWhole((*f)[1]);
      const auto bank = ParseWhole((*f)[4]);
      if (!form || !bank || (*bank != 0 && *bank != 1 && *bank != 3)) continue;
      epc = (*f)[5];
      refused.reset();
      auto write = PrepareTagWrite(int(*form), static_cast<TagBank>(*bank), (*f)[5], rules.epcCapacityBits);
      if (!write && !rules.printBadDataAsVoid) refused = "tag data cannot be written: " + write.error();
    } else if (command.name == "PTK_PrintLabel") {
      LabelRecord label;
      label.index = long(labels.size()) + 1;
      label.epc = epc.value_or("");
      if (refused) {
        label.state = LabelState::LeftOut;
        label.reason = refused;
      }
      labels.push_back(std::move(label));
      epc.reset();
      refused.reset();
    }
  }
  return labels;
}

}  // namespace korvane::print
