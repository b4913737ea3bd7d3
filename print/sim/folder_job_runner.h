#pragma once
// The simulator's jobs: drawn by the printer into the label folder, answered with the job's
// report.

#include "core/job_endpoint.h"
#include "core/printer.h"
#include "sim/label_folder.h"

namespace korvane::print::sim {

JobRunner FolderJobRunner(Printer& printer, LabelFolder& folder);

}  // namespace korvane::print::sim
