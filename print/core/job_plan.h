#pragma once
// What a job will print, from the same reading of its commands the printer carries out: one entry
// per PTK_PrintLabel in order, with the EPC that label's tag write puts on the tag, and the
// labels that the job's text alone keeps from printing (the port not open, a value of another
// shape, data that no tag of the printer takes) left out with why.

#include "core/command_reading.h"
#include "core/job_record.h"
#include "core/print_request.h"

#include <vector>

namespace korvane::print {

std::vector<LabelRecord> PlanLabels(const JobReading& job, const TagRules& rules);
std::vector<LabelRecord> PlanLabels(const std::vector<CommandEntry>& commands, const TagRules& rules);

}  // namespace korvane::print
