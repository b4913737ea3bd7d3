/*
 * Carries out a list of read commands one by one against state built fresh for each run. Raw
 * entries are first read under the printer's tag rules; then a job-long object steps through them,
 * and the commands act on the label being built and on the output stage, which share one budget
 * and one log. Problems are logged into the report that the run returns.
 */
#include "core/printer.h"

#include "core/command_reading.h"
#include "core/command_table.h"
#include "core/job_budget.h"
#include "core/label_builder.h"
#include "core/label_output.h"
#include "core/picture_source.h"
#include "core/problem_log.h"

namespace korvane::print {
namespace {

// One job from its first command to its last; the printer starts every job from power-on state.
class Job {
 public:
  Job(LabelRenderer& renderer, const PictureFetcher& fetch, const JobLimits& limits, const TagRules& tagRules,
      LabelSink& sink)
      : budget_(limits),
        pictures_(fetch, budget_, log_),
        label_(log_, budget_, pictures_),
        output_(label_, renderer, sink, budget_, log_, tagRules, report_) {}

  JobReport Run(const JobReading& job) {
    for (const ReadCommand& command : job.commands) {
      log_.At(command.position, command.name);
      // An exception ends only its own command: it is logged under the position and name just set,
      // and the next command still runs.
      try {
        Execute(command);
      } catch (const std::exception& e) {
        log_.Error(std::string("failed: ") + e.what());
      }
    }
    log_.At(0, "");
    if (job.portLeftOpen) log_.Warning("the job ended with the port still open; it was closed");
    if (!label_.drawings().empty() || job.writeAfterLast)
      log_.Warning("content after the last PTK_PrintLabel was never printed");
    return std::move(report_);
  }

 private:
  void Execute(const ReadCommand& command) {
    // A warning does not stop the command, and it is logged even when the command then fails.
    if (command.warning) log_.Warning(*command.warning);
    PrinterParts parts{label_, output_};
    // A PTK_PrintLabel that cannot be carried out still ends its label, at its own place.
    if (command.is(CommandKind::PrintLabel)) return output_.PrintLabel(command);
    if (command.error) return log_.Error(*command.error);
    RunCommand(parts, command);
  }

  // Members are built in this order and later ones are handed earlier ones, so report_ and log_
  // must stay ahead of the rest.
  JobReport report_;
  ProblemLog log_{report_};
  JobBudget budget_;
  PictureSource pictures_;
  LabelBuilder label_;
  LabelOutput output_;
};

}  // namespace

Printer::Printer(LabelRenderer& renderer, PictureFetcher fetch, JobLimits limits)
    : renderer_(renderer), fetch_(std::move(fetch)), limits_(limits) {}

JobReport Printer::Run(const std::vector<CommandEntry>& commands, LabelSink& sink) {
  return Run(ReadJob(commands, tagRules_), sink);
}

JobReport Printer::Run(const JobReading& commands, LabelSink& sink) {
  Job job(renderer_, fetch_, limits_, tagRules_, sink);
  return job.Run(commands);
}

}  // namespace korvane::print
