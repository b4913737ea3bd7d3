/*
 * Files each problem under the current command's name, merging repeats and capping each list, and
 * keeps the latest error apart even when the list is full.
 */
#include "core/problem_log.h"

namespace korvane::print {

void ProblemLog::At(std::size_t command, std::string name) {
  command_ = command;
  name_ = std::move(name);
}

void ProblemLog::Error(std::string message, ProblemKind kind) {
  lastError_ = message;
  lastErrorKind_ = kind;
  Add(report_.errors, report_.errorsOmitted, std::move(message));
}

void ProblemLog::Warning(std::string message) { Add(report_.warnings, report_.warningsOmitted, std::move(message)); }

void ProblemLog::Add(std::vector<Problem>& list, std::size_t& omitted, std::string message) {
  // Position is not compared, so a merged entry keeps the position of its first occurrence.
  for (auto& problem : list)
    if (problem.name == name_ && problem.message == message) {
      ++problem.count;
      return;
    }
  if (list.size() < kMaxReportedProblems)
    list.push_back({command_, name_, std::move(message)});
  else
    ++omitted;
}

}  // namespace korvane::print
