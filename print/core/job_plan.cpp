// A job's labels as planned before it is carried out.
#include "core/job_plan.h"

namespace korvane::print {

std::vector<LabelRecord> PlanLabels(const JobReading& job, const TagRules& rules) {
  std::vector<LabelRecord> labels;
  labels.reserve(std::size_t(job.labels));
  for (const ReadCommand& command : job.commands) {
    if (!command.is(CommandKind::PrintLabel)) continue;
    LabelRecord label;
    label.index = command.order;
    const auto& tag = command.tag;
    if (auto refused = PrintRefusal(command, rules)) {
      // Nothing is written; the record names the data the job asked for.
      if (tag) label.epc = tag->hex ? *tag->hex : tag->data;
      label.state = LabelState::LeftOut;
      label.reason = std::move(refused);
    } else if (tag) {
      // The EPC written, or for a label printed VOID the data no tag took.
      if (!tag->hex)
        label.epc = tag->data;
      else if (tag->bank == TagBank::Epc)
        label.epc = *tag->hex;
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

std::vector<LabelRecord> PlanLabels(const std::vector<CommandEntry>& commands, const TagRules& rules) {
  return PlanLabels(ReadJob(commands, rules), rules);
}

}  // namespace korvane::print
