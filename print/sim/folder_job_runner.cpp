/*
 * Runs a job's commands through the printer into a label folder while keeping the job's record in
 * step. RunRecorded puts a RecordingFolderSink between printer and folder, so each stored label is
 * reported before and after the folder takes it. The sink also remembers why labels failed, and
 * that becomes the stop reason returned beside the report. FolderJobRunner wraps this in the
 * folder's BeginJob and EndJob and logs the totals.
 */
#include "sim/folder_job_runner.h"

#include "core/job_query.h"
#include "core/job_report.h"
#include "log/logger.h"

namespace korvane::print::sim {
namespace {

// Reports each label of the job as the folder takes it: recorded sent before the folder stores
// it, printed (its tag written, or VOID, as the simulated printer marks data that no tag takes)
// once it is stored, withdrawn when the folder did not store it.
class RecordingFolderSink : public LabelSink {
 public:
  RecordingFolderSink(LabelSink& folder, JobProgress& progress) : folder_(folder), progress_(progress) {}
  Status Store(const PrintedLabel& label) override {
    // Once the record has failed, later labels are refused with the same text before they reach
    // the folder, so it gains none that the record lacks.
    if (failure_ && failure_->kind == FailureKind::Store) return Fail(failure_->text);
    // Checked at the first copy only: a label already begun still gets its remaining copies.
    if (label.copy == 1 && progress_.Stopping()) return Fail("the job was stopped");
    if (Status recorded = progress_.Report(LabelEvent::Sent(label.order, label.tagData)); !recorded) {
      failure_ = Stop{FailureKind::Store, recorded.error()};
      return recorded;
    }
    if (Status stored = folder_.Store(label); !stored) {
      // Only a failed first copy withdraws the label; at a later copy, an earlier one is already
      // in the folder.
      if (label.copy == 1) (void)progress_.Report(LabelEvent::Withdrawn(label.order, stored.error()));
      return stored;
    }
    // A VOID mark is tested first, then an EPC means a written tag; with neither there is no tag
    // result.
    const std::optional<TagResult> tag = !label.voidMark.empty() ? std::optional(TagResult::Void)
                                         : !label.epc.empty()    ? std::optional(TagResult::Written)
                                                                 : std::nullopt;
    if (Status recorded = progress_.Report(LabelEvent::Printed(label.order, tag, tag == TagResult::Void ? 1 : 0));
        !recorded) {
      failure_ = Stop{FailureKind::Store, recorded.error()};
      return recorded;
    }
    return {};
  }
  Status HasRoom() const override { return folder_.HasRoom(); }
  PictureEncoder Encoder() const override { return folder_.Encoder(); }
  void NotPrinted(long order, const std::string& why, ProblemKind kind) override {
    // Orders run from 1 to labelCount(); others have no label in the record. A stopping job's
    // labels are left as they are.
    if (order < 1 || order > progress_.labelCount() || progress_.Stopping()) return;
    // A label already sent or printed keeps its state.
    if (progress_.Label(order).state != LabelState::Pending) return;
    (void)progress_.Report(LabelEvent::NotPrinted(order, why));
    // The first reason is kept, and a record failure noted by Store is not replaced.
    if (!failure_) failure_ = Stop{kind == ProblemKind::Budget ? FailureKind::Budget : FailureKind::Other, why};
  }
  std::optional<Reason> failure() const {
    if (!failure_) return std::nullopt;
    // A record failure gives its own text as the reason, without passing through ModelFailure.
    if (failure_->kind == FailureKind::Store) return Reason{std::string(reason::kOther), failure_->text, std::nullopt};
    return ModelFailure(failure_->text,
                        failure_->kind == FailureKind::Budget ? ProblemKind::Budget : ProblemKind::Other);
  }

 private:
  enum class FailureKind { Store, Budget, Other };
  struct Stop {
    FailureKind kind;
    std::string text;
  };
  LabelSink& folder_;
  JobProgress& progress_;
  std::optional<Stop> failure_;
};

}  // namespace

RecordedRun RunRecorded(Printer& printer, const std::vector<CommandEntry>& commands, LabelSink& labels,
                        JobProgress& progress) {
  RecordingFolderSink sink(labels, progress);
  JobReport report = printer.Run(commands, sink);
  // The reason is read only after the run, when the sink has seen every label.
  return {std::move(report), sink.failure()};
}

JobExecutor FolderJobRunner(Printer& printer, LabelFolder& folder) {
  // Both are captured by reference, so the printer and the folder must outlive the executor.
  return
      [&printer, &folder](const std::vector<CommandEntry>& commands, JobProgress& progress) -> std::optional<Reason> {
        const long files = folder.BeginJob();
        // Named by its record number, as the page names it; the label files keep their own.
        const long number = progress.jobId() > 0 ? progress.jobId() : files;
        RecordedRun run = RunRecorded(printer, commands, folder.Sink(), progress);
        const JobReport& report = run.report;
        // Reached for a job that stopped early too, with the number BeginJob gave and not the
        // record's.
        folder.EndJob(files, report);
        korvane::log::Printf(
            "label-printer-sim: job %ld (files job-%06ld-*): %ld labels printed, %ld VOID, %ld not printed, %zu "
            "errors, %zu warnings",
            number, files, report.labelsPrinted, report.voidLabels, report.labelsNotPrinted,
            report.errors.size() + report.errorsOmitted, report.warnings.size() + report.warningsOmitted);
        LogWarnings("label-printer-sim", number, report);
        return run.stopped;
      };
}

}  // namespace korvane::print::sim
