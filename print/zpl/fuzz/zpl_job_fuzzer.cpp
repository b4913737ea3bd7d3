// Print jobs as a page may send them, through the print service's whole job road: the body
// through the job reader, the commands through the printer, each label laid out as ZPL II and
// written to the printer link (a memory file here), and the job's answer. Nothing may crash; what
// reaches the printer is the job's prefix and then whole label formats, one ^XA ... ^XZ each,
// built only of the commands the writer uses (no job text can end a field or start a command),
// each within the size its graphic field allows. The job's record and the printer agree both
// ways: the labels recorded sent or printed are exactly the label formats that reached the
// link, in order and with the EPCs of their tag writes (a label's copies are several formats).
//
// The first byte picks the form and the printer: bit 0 set, the rest is the whole request body;
// clear, the rest is the command list, sent as the body's "printparams" text. Bits 1-2 pick the
// printer's resolution (203, 300, 600 or 300 dpi).

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/job_plan.h"
#include "core/label_renderer.h"
#include "core/picture_fetch.h"
#include "core/print_request.h"
#include "core/printer.h"
#include "core/tests/sent_labels.h"
#include "zpl/zpl_job.h"

namespace {

using namespace korvane;
using namespace korvane::print::zpl;

void Require(bool ok) {
  if (!ok) std::abort();
}

// Small budgets, so that a fuzzed job reaches each of them quickly; the drawing budget also keeps
// 600 dpi labels (four times the pixels of the job's) to a few per input.
print::JobLimits FuzzLimits() {
  print::JobLimits limits;
  limits.labels = 6;
  limits.picturePixels = 1'000'000;
  limits.drawPixels = 40'000'000;
  return limits;
}

// Picture addresses are answered from memory: a 4 x 3 PNG for any address the printer may
// fetch, the reader's refusal for any other. No network.
Result<std::string> FetchFromMemory(std::string_view url, const print::FetchLimits&) {
  static const std::string png = [] {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 4, 3);
    std::string bytes;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length) {
          static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
          return CAIRO_STATUS_SUCCESS;
        },
        &bytes);
    cairo_surface_destroy(s);
    return bytes;
  }();
  if (auto parsed = print::ParseLoopbackUrl(url); !parsed) return Fail(parsed.error());
  return png;
}

// The printer: a file in memory, read back and emptied after each job.
class MemoryPrinter {
 public:
  MemoryPrinter() : fd_(memfd_create("zpl-printer", MFD_CLOEXEC)) { Require(fd_ >= 0); }
  std::string uri() const { return "file:///proc/self/fd/" + std::to_string(fd_); }
  std::string Take() {
    std::string bytes(std::size_t(lseek(fd_, 0, SEEK_END)), '\0');
    Require(pread(fd_, bytes.data(), bytes.size(), 0) == ssize_t(bytes.size()));
    Require(ftruncate(fd_, 0) == 0);
    return bytes;
  }

 private:
  int fd_;
};

ServiceSettings SettingsFor(const MemoryPrinter& printer, int dpi) {
  ServiceSettings settings;
  settings.printer = *ParsePrinterUri(printer.uri());
  settings.printer.appendToFile = true;  // the memory file is the fuzzer's, not the service's
  settings.zpl.dpi = dpi;
  settings.zpl.darkness = 15;
  settings.zpl.speed = 4;
  return settings;
}

// The commands a label format may hold: exactly the ones the writer uses.
bool KnownCommand(std::string_view two) {
  for (std::string_view known :
       {"XA", "PO", "LH", "PW", "LL", "PR", "FO", "GF", "FS", "BQ", "FH", "FD", "RS", "RF", "PQ", "XZ"})
    if (two == known) return true;
  return false;
}

// The numbers after `command` ("^PW" -> {832}, "^GFA," -> {total, total, row bytes}).
std::vector<long> Numbers(std::string_view label, std::string_view command, int count) {
  const std::size_t at = label.find(command);
  Require(at != std::string_view::npos);
  const std::string text(label.substr(at + command.size(), 64));
  std::vector<long> numbers;
  const char* next = text.c_str();
  for (int i = 0; i < count; ++i, ++next) {
    char* end = nullptr;
    numbers.push_back(std::strtol(next, &end, 10));
    Require(end != next);
    next = end;
  }
  return numbers;
}

// The EPC a label format writes, "" for none.
std::string TagData(std::string_view label) {
  const std::size_t write = label.find("^RFW");
  if (write == std::string_view::npos) return "";
  const std::size_t data = label.find("^FD", write);
  Require(data != std::string_view::npos);
  return std::string(label.substr(data + 3, label.find("^FS", data) - data - 3));
}

// One label format: its commands, its graphic field's header against the label's size, and its
// length against what that field and the job's own texts can make.
void CheckLabel(std::string_view label, int dpi, std::size_t jobSize) {
  Require(label.starts_with("^XA") && label.ends_with("^XZ\n"));
  Require(label.find('~') == std::string_view::npos);
  for (std::size_t at = label.find('^'); at != std::string_view::npos; at = label.find('^', at + 1))
    Require(at + 3 <= label.size() && KnownCommand(label.substr(at + 1, 2)));
  Require(label.find("^XA", 1) == std::string_view::npos && label.find("^XZ") == label.size() - 4);

  const long width = Numbers(label, "^PW", 1)[0], height = Numbers(label, "^LL", 1)[0];
  const long maxSide = long(PrinterDotsPerMm(dpi)) * print::kMaxLabelSide / kJobDotsPerMm + 2;
  Require(width >= 1 && width <= maxSide && height >= 1 && height <= maxSide);
  const long rowBytes = (width + 7) / 8;
  Require(Numbers(label, "^GFA,", 3) == std::vector<long>{rowBytes * height, rowBytes * height, rowBytes});
  // Uncompressed rows are two hex digits a byte; the QR data, escaped, at most three per byte of the job.
  const std::size_t graphic = std::size_t(2 * rowBytes + 1) * std::size_t(height) + 64;
  Require(label.size() <= graphic + 3 * jobSize + 1024);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const int kDpis[] = {203, 300, 600, 300};
  static MemoryPrinter link;
  static print::LabelRenderer renderer;
  static print::Printer& printer = *[] {
    auto* p = new print::Printer(renderer, FetchFromMemory, FuzzLimits());
    p->SetTagRules(ServiceTagRules());
    return p;
  }();
  const int dpi = kDpis[(data[0] >> 1) & 3];
  ZplJobRunner runner(printer, renderer, SettingsFor(link, dpi));

  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string body = data[0] & 1 ? std::string(rest)
                                       : nlohmann::json{{"reqParam", "1"}, {"printparams", std::string(rest)}}.dump(
                                             -1, ' ', false, nlohmann::json::error_handler_t::replace);
  const Result<std::vector<print::CommandEntry>> job = print::ParsePrintRequest(body);
  if (!job) {
    Require(!job.error().empty());
    return 0;
  }

  print::RecordInMemory progress(print::PlanLabels(*job, printer.tagRules()));
  const std::optional<print::Reason> stopped = runner.Run(*job, progress);
  const std::string sent = link.Take();
  const long labelsSent = progress.Count(print::LabelState::Sent) + progress.Count(print::LabelState::Printed);
  Require(labelsSent >= 0 && labelsSent <= printer.limits().labels);

  // A job without labels never reaches the printer; any other starts with the job's prefix.
  const std::string prefix = JobPrefix(SettingsFor(link, dpi).zpl, false);
  Require(labelsSent == 0 ? sent.empty() : sent.starts_with(prefix));
  std::vector<std::string> received;  // each format's EPC, "" for one without a tag write
  for (std::size_t at = sent.empty() ? 0 : prefix.size(); at < sent.size();) {
    const std::size_t end = sent.find("^XZ\n", at);
    Require(end != std::string::npos);
    const std::string_view label = std::string_view(sent).substr(at, end + 4 - at);
    CheckLabel(label, dpi, body.size());
    received.push_back(TagData(label));
    at = end + 4;
  }
  Require(progress.strays() == 0);
  Require(print::testing::SameLabels(print::testing::SentCodes(progress.labels()), received));
  Require(!stopped || !stopped->code.empty());
  return 0;
}
