#pragma once
// The errors and warnings of one job, each under the command that caused it. The same problem of
// the same command is counted, not repeated: a job of 1,000 labels reports it once.

#include "core/printer.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

class ProblemLog {
 public:
  explicit ProblemLog(JobReport& report) : report_(report) {}

  // The command the next problems belong to (1-based); 0 and "" for the job as a whole.
  void At(std::size_t command, std::string name);
  void Error(std::string message, ProblemKind kind = ProblemKind::Other);
  void Warning(std::string message);
  // The last error since ForgetLastError, to tell why a label was not printed.
  const std::optional<std::string>& lastError() const { return lastError_; }
  ProblemKind lastErrorKind() const { return lastErrorKind_; }
  void ForgetLastError() {
    lastError_.reset();
    lastErrorKind_ = ProblemKind::Other;
  }

 private:
  void Add(std::vector<Problem>& list, std::size_t& omitted, std::string message);

  JobReport& report_;
  std::size_t command_ = 0;
  std::string name_;
  std::optional<std::string> lastError_;
  ProblemKind lastErrorKind_ = ProblemKind::Other;
};

}  // namespace korvane::print
