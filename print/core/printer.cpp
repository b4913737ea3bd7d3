#include "core/printer.h"

#include "core/checked_fields.h"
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
        label_(log_, budget_, pictures_, tagRules),
        output_(label_, renderer, sink, budget_, log_, tagRules, report_) {}

  JobReport Run(const std::vector<CommandEntry>& commands) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
      log_.At(i + 1, commands[i].name);
      try {
        Execute(commands[i]);
      } catch (const std::exception& e) {
        log_.Error(std::string("failed: ") + e.what());
      }
    }
    log_.At(0, "");
    if (label_.portOpen()) log_.Warning("the job ended with the port still open; it was closed");
    if (!label_.drawings().empty() || label_.pendingWrite())
      log_.Warning("content after the last PTK_PrintLabel was never printed");
    return std::move(report_);
  }

 private:
  void Execute(const CommandEntry& entry) {
    const CommandSpec* command = FindCommand(entry.name);
    if (!command) {
      log_.Error("unknown command; skipped");
      return;
    }
    if (!label_.portOpen() && !command->opensPort) {
      log_.Error("the printer port is not open; command not carried out");
      return;
    }
    std::vector<std::string> fields;
    if (command->parameters > 0) {
      auto split = CommandFields(log_, entry, command->parameters, command->open);
      if (!split) return;
      fields = std::move(*split);
    }
    PrinterParts parts{label_, output_};
    command->run(parts, fields);
  }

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
  Job job(renderer_, fetch_, limits_, tagRules_, sink);
  return job.Run(commands);
}

}  // namespace korvane::print
