/*
 * Turns a job's report into the JSON answer and its warnings into log lines. Errors and warnings
 * go through the same helper, so both lists have the same shape.
 */
#include "core/job_report.h"

#include "log/logger.h"

namespace korvane::print {
namespace {

nlohmann::json ProblemsJson(const std::vector<Problem>& problems) {
  // An explicit array makes an empty list come out as [] rather than null.
  auto list = nlohmann::json::array();
  for (const auto& p : problems)
    list.push_back({{"command", p.command}, {"name", p.name}, {"message", p.message}, {"count", p.count}});
  return list;
}

}  // namespace

nlohmann::json ReportJson(long job, const JobReport& report) {
  return {
      {"job", job},
      {"labelsPrinted", report.labelsPrinted},
      {"voidLabels", report.voidLabels},
      {"labelsNotPrinted", report.labelsNotPrinted},
      {"errors", ProblemsJson(report.errors)},
      {"errorsOmitted", report.errorsOmitted},
      {"warnings", ProblemsJson(report.warnings)},
      {"warningsOmitted", report.warningsOmitted},
  };
}

void LogWarnings(const char* program, long job, const JobReport& report) {
  for (const auto& w : report.warnings) {
    log::Printf("%s: job %ld: warning: command %zu %s: %s (%ld times)", program, job, w.command, w.name.c_str(),
                w.message.c_str(), w.count);
  }
}

std::string DumpJson(const nlohmann::json& value) {
  // Indent -1 keeps the text on one line; the replace handler puts U+FFFD for bad bytes, where the
  // default one throws.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace korvane::print
