#pragma once
// What a job will print, read from its commands before it is carried out: one entry per
// PTK_PrintLabel in order, with the tag data written into that label (the last PTK_RWRFIDLabel
// since the previous PTK_PrintLabel) and, for data that no tag of the printer takes when the
// printer leaves such labels out, why it is left out.

#include "job_record.h"
#include "print_request.h"
#include "printer.h"

#include <vector>

namespace korvane::print {

std::vector<LabelRecord> PlanLabels(const std::vector<printer_sim::CommandEntry>& commands,
                                    const printer_sim::TagRules& rules);

}  // namespace korvane::print
