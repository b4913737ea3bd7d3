#pragma once
// What a job will print, read from its commands before it is carried out: one entry per
// PTK_PrintLabel in order, with the tag data written into that label (the last PTK_RWRFIDLabel
// since the previous PTK_PrintLabel) and, for data that no tag of the printer takes when the
// printer leaves such labels out, why it is left out.

#include "core/job_record.h"
#include "core/print_request.h"
#include "core/printer.h"

#include <vector>

namespace korvane::print {

std::vector<LabelRecord> PlanLabels(const std::vector<CommandEntry>& commands, const TagRules& rules);

}  // namespace korvane::print
