#pragma once
// The simulated printer: carries a job's commands out in order and hands every printed label
// to a sink instead of paper.

#include "label_content.h"
#include "label_renderer.h"
#include "picture_fetch.h"
#include "print_request.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvane::printer_sim {

// Bounds on what one job may ask for; larger values are capped and reported.
inline constexpr int kMaxLabelSide = 4000;          // dots (333 mm)
inline constexpr long kMaxLabelsPerJob = 20000;
inline constexpr int kMaxPrintedPictureSide = 8000;  // dots
inline constexpr std::size_t kMaxReportedProblems = 100;
inline constexpr std::size_t kMaxDrawingsPerLabel = 1000;
inline constexpr std::size_t kMaxTextBytes = 4096;  // far more than a label's width can show

struct PrintedLabel {
  long number = 0;  // 1-based within the job
  int width = 0, height = 0;
  std::string epc;        // hexadecimal data written into the EPC bank, "" when none
  std::string voidMark;   // "VOID1" when the tag write failed, "" otherwise
  std::string tagError;   // why the write failed
  std::vector<std::string> texts;
  std::vector<std::string> qrData;
  const std::string* png = nullptr;  // the label's picture, valid during the call
};

class LabelSink {
 public:
  virtual ~LabelSink() = default;
  // Returns false when the label could not be stored (the printer then reports it).
  virtual bool Store(const PrintedLabel& label, std::string& error) = 0;
};

struct Problem {
  std::size_t command = 0;  // 1-based position in the command list, 0 for the job as a whole
  std::string name;
  std::string message;
  long count = 1;  // the same problem of the same command repeats for every label of a job
};

struct JobReport {
  long labelsPrinted = 0;
  long voidLabels = 0;
  std::vector<Problem> errors, warnings;
  std::size_t errorsOmitted = 0, warningsOmitted = 0;  // beyond kMaxReportedProblems
};

using PictureFetcher = std::function<FetchResult(std::string_view url)>;

class Printer {
 public:
  Printer(LabelRenderer& renderer, PictureFetcher fetch);
  // Never throws; every problem ends up in the report.
  JobReport Run(const std::vector<CommandEntry>& commands, LabelSink& sink);

 private:
  LabelRenderer& renderer_;
  PictureFetcher fetch_;
};

}  // namespace korvane::printer_sim
