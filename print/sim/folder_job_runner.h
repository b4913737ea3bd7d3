#pragma once
// The simulator's jobs: drawn by the printer into the label folder, every label printed (and its
// tag written, or VOID) the moment the folder has stored it.

#include "core/job_queue.h"
#include "core/printer.h"
#include "sim/label_folder.h"

namespace korvane::print::sim {

JobExecutor FolderJobRunner(Printer& printer, LabelFolder& folder);

// One job carried out into `labels` (the folder's sink, or a stand-in), each label's life
// reported to `progress`: the printer's report, and why the job stopped early.
struct RecordedRun {
  JobReport report;
  std::optional<Reason> stopped;
};
RecordedRun RunRecorded(Printer& printer, const std::vector<CommandEntry>& commands, LabelSink& labels,
                        JobProgress& progress);

}  // namespace korvane::print::sim
