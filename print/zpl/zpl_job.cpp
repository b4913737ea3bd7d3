#include "zpl/zpl_job.h"

#include "core/job_report.h"
#include "zpl/printer_replies.h"

#include "log/logger.h"

#include <nlohmann/json.hpp>

namespace korvane::print::zpl {
namespace {

namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

// What a printer may answer in one job: a tag result of a few bytes a label and one host status.
// More is no answer to this job (a printer that babbles, or something else on its port).
constexpr std::size_t kAnswerBytes = 16 * 1024, kAnswerBytesPerLabel = 64;
// A stopping service waits no longer than this for the printer's last answers.
constexpr std::chrono::milliseconds kStoppingWait{2000};

// Opens the link at the first label (a job without labels never reaches the printer) and
// writes each label as it comes. After the first failure every later label is refused with it.
class LinkSink : public print::LabelSink {
 public:
  LinkSink(ZplLabelWriter& writer, const ServiceSettings& settings, const std::atomic<bool>& stopping)
      : writer_(writer), settings_(settings), stopping_(stopping) {}

  bool WantsPicture() const override { return false; }
  // Asked before every label is drawn: the label boundary at which a stopping service ends a job.
  Status HasRoom() const override {
    if (stopping_) return Fail(std::string(kStopping));
    return {};
  }
  double DrawScale() const override {
    const double scale = PrinterScale(settings_.zpl.dpi);
    return scale * scale;
  }
  Clock::duration DrawTime() const override { return drawTime_; }

  Status Store(const print::PrintedLabel& label) override {
    if (!failure_.empty()) return Fail(failure_);
    if (!link_ && !Open()) return Fail(failure_);
    if (label.copy == 1 || zpl_.empty()) {
      const auto started = Clock::now();
      Result<std::string> format = writer_.Write(label);
      drawTime_ += Clock::now() - started;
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
      statusAsked_ = true;
      if (Status asked = link_->Write("~HS"); !asked) {
        failure_ = asked.error();
        return;
      }
      const auto deadline = Clock::now() + (stopping_ ? std::min(settings_.timeout, kStoppingWait) : settings_.timeout);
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
  // Whether the printer's answers were found to make no sense: none of them is then believed.
  bool nonsense() const { return nonsense_; }

 private:
  bool verifying() const { return settings_.verify; }

  bool Open() {
    auto link = OpenLink(settings_.printer, settings_.timeout);
    if (!link) {
      failure_ = link.error();
      return false;
    }
    link_ = std::move(*link);
    if (link_->TwoWay() && verifying()) DiscardEarlierAnswers();
    if (!failure_.empty()) return false;
    const std::string prefix = JobPrefix(settings_.zpl, link_->TwoWay() && verifying());
    if (Status written = link_->Write(prefix); !written) {
      failure_ = written.error();
      return false;
    }
    return true;
  }

  // What the printer sent before this job's first command answers nothing of this job: an earlier
  // job's late answers, or a printer that talks unasked.
  void DiscardEarlierAnswers() {
    std::size_t discarded = 0;
    for (Result<std::string> got = link_->Read(std::chrono::milliseconds(0)); got && !got->empty();
         got = link_->Read(std::chrono::milliseconds(0))) {
      discarded += got->size();
      if (discarded > kAnswerBytes) {
        Nonsense("over " + std::to_string(kAnswerBytes) + " bytes before the job began");
        return;
      }
    }
  }

  void Drain(std::chrono::milliseconds wait) {
    Result<std::string> got = link_->Read(wait);
    if (!got) {
      failure_ = got.error();
      return;
    }
    Take(*got);
    // Whatever else is there already, without waiting again.
    while (failure_.empty() && !got->empty()) {
      got = link_->Read(std::chrono::milliseconds(0));
      if (!got) return;  // reported by the next read or write
      Take(*got);
    }
  }

  // Only answers to what was sent count: results beyond the tag writes sent, a status before it
  // was asked for, or more bytes than the labels sent can explain end the job.
  void Take(const std::string& bytes) {
    answerBytes_ += bytes.size();
    replies_.Add(bytes);
    const std::size_t most = kAnswerBytes + kAnswerBytesPerLabel * std::size_t(labelsSent_);
    if (answerBytes_ > most)
      Nonsense(std::to_string(answerBytes_) + " bytes for " + std::to_string(labelsSent_) + " labels");
    else if (replies_.tagResults().size() > tagWritesSent_)
      Nonsense(std::to_string(replies_.tagResults().size()) + " tag results for " + std::to_string(tagWritesSent_) +
               " tag writes sent");
    else if (replies_.status() && !statusAsked_)
      Nonsense("a status that was not asked for");
  }

  void Nonsense(const std::string& why) {
    nonsense_ = true;
    failure_ = "printer " + settings_.printer.text + ": the printer's answers make no sense (" + why + ")";
  }

  ZplLabelWriter& writer_;
  const ServiceSettings& settings_;
  const std::atomic<bool>& stopping_;
  Clock::duration drawTime_{};
  std::size_t answerBytes_ = 0;
  bool statusAsked_ = false;
  bool nonsense_ = false;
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
  if (stopping_) return print::JsonAnswer(http::status::service_unavailable, {{"error", std::string(kStopping)}});
  const long number = ++jobs_;
  ZplLabelWriter writer(renderer_, settings_.zpl);
  LinkSink sink(writer, settings_, stopping_);
  print::JobReport report = printer_.Run(commands, sink);
  sink.Finish();
  const bool stopped = stopping_ && report.labelsNotPrinted > 0;

  const bool twoWay = sink.twoWay();
  const bool statusAnswered = twoWay && !sink.nonsense() && sink.replies().status().has_value();
  // Taken by the printer: over a two-way link, what it had read when it answered the status
  // query; otherwise what the link took (all that can be known).
  long printed = 0;
  if (sink.failure().empty() && (!twoWay || statusAnswered)) printed = sink.labelsSent();
  static const std::vector<bool> kNoResults;
  const auto& results = sink.nonsense() ? kNoResults : sink.replies().tagResults();
  long written = 0, voided = 0;
  for (std::size_t i = 0; i < results.size() && i < sink.tagWritesSent(); ++i) (results[i] ? written : voided)++;
  const long notVerified = long(sink.tagWritesSent()) - written - voided;

  http::status status = stopped ? http::status::service_unavailable : http::status::ok;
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
