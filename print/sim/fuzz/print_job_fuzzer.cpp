// Print jobs as a page may send them: the body through the job reader, its commands through
// the printer, every label drawn and encoded, within the job's budgets. Nothing may crash, and
// nothing may go past a budget: labels, bytes stored, problems reported. The job's record, kept
// by the simulator's own rules, and the labels stored agree both ways: the labels recorded sent
// or printed are exactly the labels stored, in order and with their EPCs (a VOID label with the
// data its write was for).
//
// The first byte picks the form: odd, the rest is the whole request body; even, the rest is the
// command list, sent as the body's "printparams" text (so the fuzzer need not escape it).

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/job_plan.h"
#include "core/label_renderer.h"
#include "core/picture_fetch.h"
#include "core/print_request.h"
#include "core/printer.h"
#include "core/tests/sent_labels.h"
#include "sim/folder_job_runner.h"
#include "sim/grey_png.h"

namespace {

using namespace korvane::print;

void Require(bool ok) {
  if (!ok) std::abort();
}

// Small budgets, so that a fuzzed job reaches each of them quickly.
JobLimits FuzzLimits() {
  JobLimits limits;
  limits.labels = 6;
  limits.bytesWritten = 2 << 20;
  limits.picturePixels = 1'000'000;
  return limits;
}

// Picture addresses are answered from memory: a 4 x 3 PNG for any address the printer may
// fetch, the reader's refusal for any other. No network.
korvane::Result<std::string> FetchFromMemory(std::string_view url, const FetchLimits&) {
  static const std::string png = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
    std::string bytes = sim::EncodeGreyPng(s);
    cairo_surface_destroy(s);
    return bytes;
  }();
  if (auto parsed = ParseLoopbackUrl(url); !parsed) return korvane::Fail(parsed.error());
  return png;
}

class CheckingSink : public LabelSink {
 public:
  explicit CheckingSink(const JobLimits& limits) : limits_(limits) {}
  PictureEncoder Encoder() const override { return sim::EncodeGreyPng; }
  korvane::Status Store(const PrintedLabel& label) override {
    Require(label.width >= 1 && label.width <= kMaxLabelSide && label.height >= 1 && label.height <= kMaxLabelSide);
    Require(label.picture != nullptr && label.picture->starts_with("\x89PNG"));
    ++labels;
    bytes += label.picture->size();
    Require(labels <= limits_.labels && bytes <= limits_.bytesWritten);
    Require(label.voidMark.empty() ? label.tagData == label.epc : label.epc.empty());
    codes.push_back(label.voidMark.empty() ? label.epc : "VOID:" + label.tagData);
    return {};
  }
  long labels = 0;
  std::vector<std::string> codes;  // of the labels stored, in order
  std::uint64_t bytes = 0;

 private:
  const JobLimits& limits_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static LabelRenderer renderer;
  static Printer printer(renderer, FetchFromMemory, FuzzLimits());

  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string body = data[0] & 1 ? std::string(rest)
                                       : nlohmann::json{{"reqParam", "1"}, {"printparams", std::string(rest)}}.dump(
                                             -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const korvane::Result<std::vector<CommandEntry>> job = ParsePrintRequest(body);
  if (!job) {
    Require(!job.error().empty());
    return 0;
  }

  CheckingSink sink(printer.limits());
  RecordInMemory record(PlanLabels(*job, printer.tagRules()));
  const JobReport report = sim::RunRecorded(printer, *job, sink, record).report;
  Require(record.strays() == 0);
  Require(testing::SameLabels(testing::SentCodes(record.labels(), true), sink.codes));
  Require(report.labelsPrinted == sink.labels);
  Require(report.errors.size() <= kMaxReportedProblems && report.warnings.size() <= kMaxReportedProblems);
  return 0;
}
