#include "sim/folder_job_runner.h"

#include "core/job_report.h"
#include "log/logger.h"

namespace korvane::print::sim {

namespace http = boost::beast::http;

JobRunner FolderJobRunner(Printer& printer, LabelFolder& folder) {
  return [&printer, &folder](const std::vector<CommandEntry>& commands) {
    const long number = folder.BeginJob();
    JobReport report = printer.Run(commands, folder.Sink());
    folder.EndJob(number, report);
    korvane::log::Printf(
        "label-printer-sim: job %ld: %ld labels printed, %ld VOID, %ld not printed, %zu errors, %zu warnings", number,
        report.labelsPrinted, report.voidLabels, report.labelsNotPrinted, report.errors.size() + report.errorsOmitted,
        report.warnings.size() + report.warningsOmitted);
    LogWarnings("label-printer-sim", number, report);
    return JsonAnswer(http::status::ok, ReportJson(number, report));
  };
}
}  // namespace korvane::print::sim
