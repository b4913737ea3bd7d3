#pragma once
// The simulator's jobs: drawn by the printer into the label folder, every label printed (and its
// tag written, or VOID) the moment the folder has stored it.

#include "core/job_queue.h"
#include "core/printer.h"
#include "sim/label_folder.h"

namespace korvane::print::sim {

JobExecutor FolderJobRunner(Printer& printer, LabelFolder& folder);

}  // namespace korvane::print::sim
