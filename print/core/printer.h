#pragma once
// The simulated printer: carries a job's commands out in order and hands every printed label
// to a sink instead of paper.

#include "base/result.h"
#include "core/command_reading.h"
#include "core/label_content.h"
#include "core/label_renderer.h"
#include "core/picture_fetch.h"
#include "core/print_request.h"
#include "core/tag_write.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace korvane::print {

// Bounds on what one job may ask for; larger values are capped and reported.
inline constexpr int kMaxLabelSide = 4000;           // dots (333 mm at 12 dots a millimetre)
inline constexpr int kMaxPrintedPictureSide = 8000;  // dots
inline constexpr std::size_t kMaxReportedProblems = 100;
inline constexpr std::size_t kMaxDrawingsPerLabel = 1000;
inline constexpr std::size_t kMaxTextBytes = 4096;  // far more than a label's width can show

struct PrintedLabel {
  long number = 0;  // 1-based within the job
  int width = 0, height = 0;
  std::string epc;       // hexadecimal data written into the EPC bank, "" when none
  std::string tagData;   // what the job's record names: the EPC written, or the data of a VOID write
  std::string voidMark;  // "VOID1" when the tag write failed, "" otherwise
  std::string tagError;  // why the write failed
  std::vector<std::string> texts;
  std::vector<std::string> qrData;
  const std::string* picture = nullptr;            // the sink's encoding of the drawn label, valid during the call
                                                   // (empty when the sink draws the label itself)
  const std::vector<Drawing>* drawings = nullptr;  // what the label holds, valid during the call
  long copy = 1;                                   // 1-based among the copies of one PTK_PrintLabel
  long order = 0;                                  // which PTK_PrintLabel of the job, 1-based
};

// What kind of problem kept a label from printing, so that a service can name a job's stop
// without reading the message.
enum class ProblemKind {
  Other,
  Budget,  // the job's budget of labels, bytes or drawing was spent, or a label was too large for it
};

// Makes the bytes a sink stores from the label the printer drew.
using PictureEncoder = std::string (*)(cairo_surface_t* drawn);

class LabelSink {
 public:
  virtual ~LabelSink() = default;
  // Fails when the label could not be stored (the printer then reports why).
  virtual Status Store(const PrintedLabel& label) = 0;
  // Whether another label could still be stored, else why not, so that the printer draws
  // nothing it cannot store.
  virtual Status HasRoom() const { return {}; }
  // For a sink with an encoder the printer draws the label, once for all its copies, and counts
  // the encoded bytes against the job's byte budget; a sink without one draws the label itself
  // from its drawings.
  virtual PictureEncoder Encoder() const { return nullptr; }
  // A sink that draws the label itself: the pixels it draws for each pixel of the label in the
  // job's dots (its resolution's scale, squared), and the time it has spent drawing in this job.
  // Both count against the job's drawing budget like the printer's own drawing.
  virtual double DrawScale() const { return 1.0; }
  virtual std::chrono::steady_clock::duration DrawTime() const { return {}; }
  // The `order`-th PTK_PrintLabel of the job printed nothing, for the reason given.
  virtual void NotPrinted(long order, const std::string& why, ProblemKind kind) {
    (void)order;
    (void)why;
    (void)kind;
  }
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
  long labelsNotPrinted = 0;  // asked for, but past the job's or the folder's budget
  std::vector<Problem> errors, warnings;
  std::size_t errorsOmitted = 0, warningsOmitted = 0;  // beyond kMaxReportedProblems
};

// The picture's bytes, or why they could not be had.
using PictureFetcher = std::function<Result<std::string>(std::string_view url, const FetchLimits& limits)>;

// What one job may use in all, so that a small job cannot fill the disk, the memory or the
// queue. Past a budget the job goes on without what would exceed it, and its report says so.
struct JobLimits {
  long labels = 10000;                        // labels stored
  std::uint64_t bytesWritten = 256ull << 20;  // bytes of label pictures stored
  long picturePixels = 24'000'000;            // pixels of decoded pictures (each one decoded once)
  std::chrono::milliseconds fetchTime{5000};  // all picture fetches together
  // Drawing work, in pixels: every label drawn counts its area and the areas of the QR codes and
  // pictures on it, and encoding a QR code counts kQrEncodeCost per module. A tag2 label costs
  // about 0.7 million: 10,000 of them fit with room to spare.
  std::uint64_t drawPixels = 12'000'000'000;
  std::chrono::milliseconds drawTime{90000};  // encoding QR codes, drawing and encoding labels
  // The largest label picture drawn, in pixels (4 bytes each while it is drawn): a label of the
  // largest size the simulator takes; a printer of higher resolution draws fewer dots of label.
  std::uint64_t labelPixels = std::uint64_t(kMaxLabelSide) * kMaxLabelSide;
};

// Encoding a QR code costs about as much per module as drawing this many pixels (measured: a
// version-40 code, 31,329 modules, takes as long as some 8 million pixels of label).
inline constexpr std::uint64_t kQrEncodeCost = 256;

class Printer {
 public:
  Printer(LabelRenderer& renderer, PictureFetcher fetch, JobLimits limits = {});
  // Never throws; every problem ends up in the report. The job read under the printer's tag rules.
  JobReport Run(const std::vector<CommandEntry>& commands, LabelSink& sink);
  JobReport Run(const JobReading& commands, LabelSink& sink);
  const JobLimits& limits() const { return limits_; }
  void SetTagRules(TagRules rules) { tagRules_ = rules; }
  const TagRules& tagRules() const { return tagRules_; }

 private:
  LabelRenderer& renderer_;
  PictureFetcher fetch_;
  JobLimits limits_;
  TagRules tagRules_;
};

}  // namespace korvane::print
