#include "sim/folder_job_runner.h"

#include "core/job_query.h"
#include "core/job_report.h"
#include "log/logger.h"

namespace korvane::print::sim {
namespace {

// Reports each label of the job as the folder takes it: drawn and stored is printed, its tag
// written (or VOID, as the simulated printer marks data that no tag takes).
class RecordingFolderSink : public LabelSink {
 public:
  RecordingFolderSink(LabelSink& folder, JobProgress& progress) : folder_(folder), progress_(progress) {}
  Status Store(const PrintedLabel& label) override {
    if (label.copy == 1 && progress_.Stopping()) return Fail("the job was stopped");
    if (Status stored = folder_.Store(label); !stored) return stored;
    if (label.order < 1 || label.order > progress_.labelCount()) return {};
    LabelRecord record = progress_.Label(label.order);
    record.state = LabelState::Printed;
    if (!label.voidMark.empty()) {
      record.tag = TagResult::Void;
      ++record.voidTries;
    } else if (!label.epc.empty()) {
      record.tag = TagResult::Written;
    }
    progress_.Update(std::move(record));
    return {};
  }
  Status HasRoom() const override { return folder_.HasRoom(); }
  PictureEncoder Encoder() const override { return folder_.Encoder(); }
  void NotPrinted(long order, const std::string& why) override {
    if (order < 1 || order > progress_.labelCount() || progress_.Stopping()) return;
    LabelRecord record = progress_.Label(order);
    if (record.state != LabelState::Pending) return;
    record.state = LabelState::NotPrinted;
    record.reason = why;
    progress_.Update(std::move(record));
    if (!failure_) failure_ = why;
  }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  LabelSink& folder_;
  JobProgress& progress_;
  std::optional<std::string> failure_;
};

}  // namespace

JobExecutor FolderJobRunner(Printer& printer, LabelFolder& folder) {
  return
      [&printer, &folder](const std::vector<CommandEntry>& commands, JobProgress& progress) -> std::optional<Reason> {
        const long files = folder.BeginJob();
        // Named by its record number, as the page names it; the label files keep their own.
        const long number = progress.jobId() > 0 ? progress.jobId() : files;
        RecordingFolderSink sink(folder.Sink(), progress);
        JobReport report = printer.Run(commands, sink);
        folder.EndJob(files, report);
        korvane::log::Printf(
            "label-printer-sim: job %ld (files job-%06ld-*): %ld labels printed, %ld VOID, %ld not printed, %zu "
            "errors, %zu warnings",
            number, files, report.labelsPrinted, report.voidLabels, report.labelsNotPrinted,
            report.errors.size() + report.errorsOmitted, report.warnings.size() + report.warningsOmitted);
        LogWarnings("label-printer-sim", number, report);
        if (!sink.failure()) return std::nullopt;
        return ClassifyModelFailure(*sink.failure());
      };
}

}  // namespace korvane::print::sim
