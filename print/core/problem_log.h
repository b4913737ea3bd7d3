#pragma once
// The errors and warnings of one job, each under the command that caused it. The same problem of
// the same command is counted, not repeated: a job of 1,000 labels reports it once.

#include "core/printer.h"

#include <cstddef>
#include <string>
#include <vector>

namespace korvane::print {

class ProblemLog {
 public:
  explicit ProblemLog(JobReport& report) : report_(report) {}

  // The command the next problems belong to (1-based); 0 and "" for the job as a whole.
  void At(std::size_t command, std::string name);
  void Error(std::string message);
  void Warning(std::string message);

 private:
  void Add(std::vector<Problem>& list, std::size_t& omitted, std::string message);

  JobReport& report_;
  std::size_t command_ = 0;
  std::string name_;
};

}  // namespace korvane::print
