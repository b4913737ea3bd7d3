#include "zpl/zpl_job.h"

#include "core/job_report.h"
#include "zpl/printer_replies.h"

#include "log/logger.h"

#include <nlohmann/json.hpp>

namespace korvane::print::zpl {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// Opens the link at the first label (a job without labels never reaches the printer) and
// writes each label as it comes. After the first failure every later label is refused with it.
class LinkSink : public print::LabelSink {
 public:
  LinkSink(ZplLabelWriter& writer, const ServiceSettings& settings) : writer_(writer), settings_(settings) {}

  bool WantsPicture() const override { return false; }

  Status Store(const print::PrintedLabel& label) override {
    if (!failure_.empty()) return Fail(failure_);
    if (!link_ && !Open()) return Fail(failure_);
    if (label.copy == 1 || zpl_.empty()) {
      Result<std::string> format = writer_.Write(label);
      if (!format) {
        zpl_.clear();  // a further copy draws the label again
        return Fail(format.error());
      }
      zpl_ = *std::move(format);
    }
    if (Status written = link_->Write(zpl_); !written) {
      failure_ = written.error();
      return written;
    }
    ++labelsSent_;
    if (!label.epc.empty()) ++tagWritesSent_;
    if (link_->TwoWay() && verifying()) Drain(std::chrono::milliseconds(0));
    return {};
  }

  // Ends the job at the printer: asks for its status, waits for the results of the tag writes
  // sent, and hands the job over.
  void Finish() {
    if (!link_ || !failure_.empty()) return;
    if (link_->TwoWay() && verifying()) {
      if (Status asked = link_->Write("~HS"); !asked) {
        failure_ = asked.error();
        return;
      }
      const auto deadline = Clock::now() + settings_.timeout;
      while (failure_.empty() && (!replies_.status() || replies_.tagResults().size() < tagWritesSent_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        Drain(left);
      }
      if (!failure_.empty()) return;
    }
    if (Status finished = link_->Finish(); !finished) failure_ = finished.error();
  }

  bool opened() const { return bool(link_); }
  bool twoWay() const { return link_ && link_->TwoWay() && verifying(); }
  const std::string& failure() const { return failure_; }
  long labelsSent() const { return labelsSent_; }
  std::size_t tagWritesSent() const { return tagWritesSent_; }
  const PrinterReplies& replies() const { return replies_; }

 private:
  bool verifying() const { return settings_.verify; }

  bool Open() {
    auto link = OpenLink(settings_.printer, settings_.timeout);
    if (!link) {
      failure_ = link.error();
      return false;
    }
    link_ = std::move(*link);
    const std::string prefix = JobPrefix(settings_.zpl, link_->TwoWay() && verifying());
    if (Status written = link_->Write(prefix); !written) {
      failure_ = written.error();
      return false;
    }
    return true;
  }

  void Drain(std::chrono::milliseconds wait) {
    Result<std::string> got = link_->Read(wait);
    if (!got) {
      failure_ = got.error();
      return;
    }
    replies_.Add(*got);
    // Whatever else is there already, without waiting again.
    while (!got->empty()) {
      got = link_->Read(std::chrono::milliseconds(0));
      if (!got) return;  // reported by the next read or write
      replies_.Add(*got);
    }
  }

  ZplLabelWriter& writer_;
  const ServiceSettings& settings_;
  std::unique_ptr<PrinterLink> link_;
  std::string failure_;
  std::string zpl_;  // the last label's, for its further copies
  long labelsSent_ = 0;
  std::size_t tagWritesSent_ = 0;
  PrinterReplies replies_;
};

}  // namespace

ZplJobRunner::ZplJobRunner(print::Printer& printer, print::LabelRenderer& renderer, ServiceSettings settings)
    : printer_(printer), renderer_(renderer), settings_(std::move(settings)) {}

net::Response ZplJobRunner::Run(const std::vector<print::CommandEntry>& commands) {
  const long number = ++jobs_;
  ZplLabelWriter writer(renderer_, settings_.zpl);
  LinkSink sink(writer, settings_);
  print::JobReport report = printer_.Run(commands, sink);
  sink.Finish();

  const bool twoWay = sink.twoWay();
  const bool statusAnswered = twoWay && sink.replies().status().has_value();
  // Taken by the printer: over a two-way link, what it had read when it answered the status
  // query; otherwise what the link took (all that can be known).
  long printed = 0;
  if (sink.failure().empty() && (!twoWay || statusAnswered)) printed = sink.labelsSent();
  const auto& results = sink.replies().tagResults();
  long written = 0, voided = 0;
  for (std::size_t i = 0; i < results.size() && i < sink.tagWritesSent(); ++i) (results[i] ? written : voided)++;
  const long notVerified = long(sink.tagWritesSent()) - written - voided;

  http::status status = http::status::ok;
  if (!sink.failure().empty()) {
    status = http::status::bad_gateway;
    report.errors.push_back(
        {0, "", sink.failure() + "; " + std::to_string(sink.labelsSent()) + " labels were sent before, none after"});
  } else if (twoWay && !statusAnswered && sink.opened()) {
    status = http::status::gateway_timeout;
    report.errors.push_back({0, "",
                             "printer " + settings_.printer.text + " did not answer within " +
                                 std::to_string(settings_.timeout.count() / 1000) + " s; the " +
                                 std::to_string(sink.labelsSent()) + " labels sent are not known to be printed"});
  } else if (statusAnswered && !sink.replies().status()->Problems().empty()) {
    report.errors.push_back(
        {0, "", "printer " + settings_.printer.text + " reports " + sink.replies().status()->Problems()});
  }
  if (notVerified > 0 && sink.opened())
    report.warnings.push_back({0, "",
                               std::to_string(notVerified) + " tag writes were sent but not verified" +
                                   (twoWay ? " (no result from the printer in time)"
                                           : " (this printer link does not carry the printer's answers)")});

  report.labelsPrinted = printed;
  report.voidLabels = voided;
  nlohmann::json answer = print::ReportJson(number, report);
  answer["printer"] = settings_.printer.text;
  answer["labelsSent"] = sink.labelsSent();
  answer["printerConfirmed"] = statusAnswered;
  answer["tagsWritten"] = written;
  answer["tagsNotVerified"] = notVerified;
  log::Printf(
      "label-print-service: job %ld to %s: %ld labels sent, %ld taken, %ld tags written, %ld VOID, %ld not "
      "verified, %ld not printed, %zu errors",
      number, settings_.printer.text.c_str(), sink.labelsSent(), printed, written, voided, notVerified,
      report.labelsNotPrinted, report.errors.size() + report.errorsOmitted);
  print::LogWarnings("label-print-service", number, report);
  return print::JsonAnswer(status, answer);
}

}  // namespace korvane::print::zpl
