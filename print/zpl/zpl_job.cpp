#include "zpl/zpl_job.h"

#include "core/job_query.h"
#include "core/job_report.h"
#include "zpl/printer_reasons.h"
#include "zpl/printer_replies.h"

#include "log/logger.h"

#include <algorithm>
#include <deque>

namespace korvane::print::zpl {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits are cut into slices this long, so that a cancel is seen while the printer is silent.
constexpr milliseconds kSlice{200};

// What a printer may answer in one job: a tag result of a few bytes a label and one host status.
// More is no answer to this job (a printer that babbles, or something else on its port).
constexpr std::size_t kAnswerBytes = 16 * 1024, kAnswerBytesPerLabel = 64;
// A stopping service waits no longer than this for the printer's last answers.
constexpr milliseconds kStoppingWait{2000};
// A cancelled job waits no longer than this, from the cancel, for the answers to labels already
// sent: a cancel of a job whose printer has gone silent ends within it, not after the time-out.
constexpr milliseconds kCancelWait{5000};

// Opens the link at the first label (a job without labels never reaches the printer) and
// writes each label as it comes, following the printer's answers into the job's record. After
// the first failure every later label is refused with it.
class LinkSink : public print::LabelSink {
 public:
  LinkSink(ZplLabelWriter& writer, const ServiceSettings& settings, print::JobProgress& progress,
           const std::atomic<bool>& stopping)
      : writer_(writer), settings_(settings), progress_(progress), stopping_(stopping) {}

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
    if (reason_) return Fail(reason_->text);
    if (label.copy == 1 && progress_.Stopping()) {
      stopped_ = true;
      return Fail("the job was stopped");
    }
    if (!link_ && !Open()) return Fail(reason_->text);
    // Only a few tag writes ahead of the printer's answers, so that what it did is known label
    // by label and a cancel takes effect soon.
    if (twoWay() && !label.epc.empty())
      while (!reason_ && !progress_.ShuttingDown() && TagsAwaited() >= kLabelsAhead) AwaitResult();
    if (reason_) return Fail(reason_->text);
    // A cancel heard during that wait stops before this label too: only the labels already with
    // the printer go on.
    if (progress_.ShuttingDown() || (label.copy == 1 && progress_.Stopping())) {
      stopped_ = true;
      return Fail("the job was stopped");
    }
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
    // Recorded as sent before its bytes go, so that no label the printer got is ever shown as not
    // printed; a record that cannot be stored stops the job here.
    if (Status recorded = progress_.Report(print::LabelEvent::Sent(label.order, label.tagData)); !recorded) {
      reason_ = print::Reason{std::string(print::reason::kOther), recorded.error(), confirmed_};
      return Fail(recorded.error());
    }
    if (Status written = link_->Write(zpl_); !written) {
      Failed(written.error());
      return written;
    }
    ++sent_;
    if (!label.epc.empty()) ++tagWritesSent_;
    unconfirmed_.push_back({label.order, !label.epc.empty()});
    if (twoWay()) {
      Drain(milliseconds(0));
      Apply();
    }
    return {};
  }

  void NotPrinted(long order, const std::string& why, print::ProblemKind kind) override {
    // Labels a stop leaves out stay pending: the queue records them as the stop's.
    if (reason_ || stopped_ || stopping_ || order < 1 || order > progress_.labelCount()) return;
    if (progress_.Label(order).state != print::LabelState::Pending) return;  // left out when the job was taken
    (void)progress_.Report(print::LabelEvent::NotPrinted(order, why));  // a store that fails is heard at the next label
    if (!modelFailure_) modelFailure_ = print::ModelFailure(why, kind);
  }

  // Ends the job at the printer: asks for its status, waits for the results of the tag writes
  // sent (as long as they keep coming), and hands the job over.
  void Finish() {
    if (!link_ || reason_) return;
    if (twoWay()) {
      statusAsked_ = true;
      if (Status asked = link_->Write("~HS"); !asked) return Failed(asked.error());
      // A stopping service waits only briefly for the printer's last answers.
      const milliseconds wait =
          stopping_ ? std::min<milliseconds>(settings_.timeout, kStoppingWait) : milliseconds(settings_.timeout);
      auto deadline = Clock::now() + wait;
      while (!reason_ && !(replies_.status() && TagsAwaited() == 0) && Clock::now() < CancelBound(deadline) &&
             !progress_.ShuttingDown()) {
        const std::size_t before = applied_;
        Drain(std::min(kSlice, std::chrono::duration_cast<milliseconds>(CancelBound(deadline) - Clock::now())));
        Apply();
        if (applied_ != before) deadline = Clock::now() + wait;
      }
      if (reason_ || progress_.ShuttingDown()) return;
      if (replies_.status()) {
        if (auto fault = StatusReason(*replies_.status(), settings_.printer.text); fault && !unconfirmed_.empty()) {
          fault->afterLabel = confirmed_;
          reason_ = std::move(fault);
          return;
        }
        // Labels without a tag write are confirmed by the status answer that follows them.
        while (!unconfirmed_.empty() && !unconfirmed_.front().tag) Confirm(unconfirmed_.front().order, std::nullopt);
      }
      if (!unconfirmed_.empty()) {
        reason_ = print::Reason{std::string(print::reason::kNoStatus), Silence(), confirmed_};
        return;
      }
    }
    if (Status finished = link_->Finish(); !finished) Failed(finished.error());
  }

  const std::optional<print::Reason>& reason() const { return reason_; }
  const std::optional<print::Reason>& modelFailure() const { return modelFailure_; }
  long sent() const { return sent_; }
  std::size_t tagResults() const { return applied_; }

 private:
  struct Unconfirmed {
    long order;
    bool tag;
  };

  bool twoWay() const { return link_ && link_->TwoWay() && settings_.verify; }

  // `deadline`, or earlier once the job has been cancelled: kCancelWait after the cancel was seen.
  Clock::time_point CancelBound(Clock::time_point deadline) {
    if (!cancelSeen_) {
      if (!progress_.Stopping()) return deadline;
      cancelSeen_ = Clock::now();
    }
    return std::min(deadline, *cancelSeen_ + kCancelWait);
  }

  std::size_t TagsAwaited() const {
    return std::size_t(std::count_if(unconfirmed_.begin(), unconfirmed_.end(), [](const auto& u) { return u.tag; }));
  }

  std::string Silence() const {
    return "printer " + settings_.printer.text + " did not answer within " +
           std::to_string(settings_.timeout.count() / 1000) + " s; " + std::to_string(sent_) + " labels were sent, " +
           (confirmed_ ? "the printer confirmed up to label " + std::to_string(*confirmed_) : "none confirmed");
  }

  void Failed(const std::string& error) {
    if (!reason_) reason_ = LinkFailureReason(error, settings_.printer.text, confirmed_, sent_);
  }

  bool Open() {
    auto link = OpenLink(settings_.printer, settings_.timeout);
    if (!link) {
      Failed(link.error());
      return false;
    }
    link_ = std::move(*link);
    if (twoWay()) DiscardEarlierAnswers();
    if (reason_) return false;
    const std::string prefix = JobPrefix(settings_.zpl, twoWay());
    if (Status written = link_->Write(prefix); !written) {
      Failed(written.error());
      return false;
    }
    return true;
  }

  // What the printer sent before this job's first command answers nothing of this job: an earlier
  // job's late answers, or a printer that talks unasked.
  void DiscardEarlierAnswers() {
    std::size_t discarded = 0;
    for (Result<std::string> got = link_->Read(milliseconds(0)); got && !got->empty();
         got = link_->Read(milliseconds(0))) {
      discarded += got->size();
      if (discarded > kAnswerBytes)
        return Nonsense("over " + std::to_string(kAnswerBytes) + " bytes before the job began");
    }
  }

  void Drain(milliseconds wait) {
    Result<std::string> got = link_->Read(wait);
    if (!got) return Failed(got.error());
    Take(*got);
    // Whatever else is there already, without waiting again.
    while (!reason_ && !got->empty()) {
      got = link_->Read(milliseconds(0));
      if (!got) return;  // reported by the next read or write
      Take(*got);
    }
  }

  // Only answers to what was sent count: results beyond the tag writes sent, a status before it
  // was asked for, or more bytes than the labels sent can explain end the job, and none of the
  // printer's answers is believed from then on.
  void Take(const std::string& bytes) {
    if (nonsense_) return;
    answerBytes_ += bytes.size();
    replies_.Add(bytes);
    const std::size_t most = kAnswerBytes + kAnswerBytesPerLabel * std::size_t(sent_);
    if (answerBytes_ > most)
      Nonsense(std::to_string(answerBytes_) + " bytes for " + std::to_string(sent_) + " labels");
    else if (replies_.tagResults().size() > tagWritesSent_)
      Nonsense(std::to_string(replies_.tagResults().size()) + " tag results for " + std::to_string(tagWritesSent_) +
               " tag writes sent");
    else if (replies_.status() && !statusAsked_)
      Nonsense("a status that was not asked for");
  }

  void Nonsense(const std::string& why) {
    nonsense_ = true;
    if (!reason_)
      reason_ = print::Reason{
          std::string(print::reason::kNonsense),
          "printer " + settings_.printer.text + ": the printer's answers make no sense (" + why + ")", confirmed_};
  }

  // The printer answers label formats in order: a tag result confirms its label and every
  // label without a tag write before it.
  void Apply() {
    if (nonsense_) return;  // none of the printer's answers is believed
    const auto& results = replies_.tagResults();
    const auto& tries = replies_.tagTries();
    while (applied_ < results.size()) {
      while (!unconfirmed_.empty() && !unconfirmed_.front().tag) Confirm(unconfirmed_.front().order, std::nullopt);
      if (unconfirmed_.empty()) {
        ++applied_;  // an answer for nothing sent: ignored
        continue;
      }
      // "_+,n_": written after n VOID labels; "_-,n_": VOID after n tries, no good tag.
      const long spent = applied_ < tries.size() ? tries[applied_] : 0;
      Confirm(unconfirmed_.front().order, results[applied_] ? std::pair(print::TagResult::Written, spent)
                                                            : std::pair(print::TagResult::Void, std::max(1L, spent)));
      ++applied_;
    }
  }

  void Confirm(long order, std::optional<std::pair<print::TagResult, long>> tag) {
    unconfirmed_.pop_front();
    const Status recorded = tag ? progress_.Report(print::LabelEvent::Printed(order, tag->first, tag->second))
                                : progress_.Report(print::LabelEvent::Printed(order));
    if (!recorded && !reason_)
      reason_ = print::Reason{std::string(print::reason::kOther), recorded.error(), confirmed_};
    confirmed_ = std::max(confirmed_.value_or(0), order);
  }

  // Waits for the next tag result; a printer silent for the whole time-out is asked why.
  void AwaitResult() {
    const std::size_t before = applied_;
    const auto deadline = Clock::now() + settings_.timeout;
    while (!reason_ && applied_ == before && !progress_.ShuttingDown()) {
      const auto left = std::chrono::duration_cast<milliseconds>(CancelBound(deadline) - Clock::now());
      if (left.count() <= 0) return AskWhy();
      Drain(std::min(kSlice, left));
      Apply();
    }
  }

  void AskWhy() {
    statusAsked_ = true;
    if (Status asked = link_->Write("~HS"); !asked) return Failed(asked.error());
    const auto deadline = Clock::now() + settings_.timeout;
    while (!reason_ && !replies_.status() && Clock::now() < CancelBound(deadline) && !progress_.ShuttingDown()) {
      Drain(std::min(kSlice, std::chrono::duration_cast<milliseconds>(CancelBound(deadline) - Clock::now())));
      Apply();
    }
    if (reason_ || progress_.ShuttingDown()) return;
    if (replies_.status())
      if (auto fault = StatusReason(*replies_.status(), settings_.printer.text)) {
        fault->afterLabel = confirmed_;
        reason_ = std::move(fault);
        return;
      }
    reason_ = print::Reason{std::string(print::reason::kNoStatus), Silence(), confirmed_};
  }

  ZplLabelWriter& writer_;
  const ServiceSettings& settings_;
  print::JobProgress& progress_;
  const std::atomic<bool>& stopping_;
  Clock::duration drawTime_{};
  std::size_t tagWritesSent_ = 0;
  std::size_t answerBytes_ = 0;
  bool statusAsked_ = false;
  bool nonsense_ = false;
  std::unique_ptr<PrinterLink> link_;
  std::string zpl_;  // the last label's, for its further copies
  long sent_ = 0;
  std::deque<Unconfirmed> unconfirmed_;  // sent, in order, not yet confirmed by the printer
  std::optional<long> confirmed_;        // the last label the printer confirmed
  std::size_t applied_ = 0;              // tag results taken into the record
  PrinterReplies replies_;
  std::optional<print::Reason> reason_;
  std::optional<print::Reason> modelFailure_;
  bool stopped_ = false;
  std::optional<Clock::time_point> cancelSeen_;
};

}  // namespace

ZplJobRunner::ZplJobRunner(print::Printer& printer, print::LabelRenderer& renderer, ServiceSettings settings)
    : printer_(printer), renderer_(renderer), settings_(std::move(settings)) {}

std::optional<print::Reason> ZplJobRunner::Run(const std::vector<print::CommandEntry>& commands,
                                               print::JobProgress& progress) {
  if (stopping_) return print::Reason{std::string(print::reason::kShutdown), std::string(kStopping), std::nullopt};
  // Named by its record number where the job has one, as the page names it.
  const long counted = ++jobs_;
  const long number = progress.jobId() > 0 ? progress.jobId() : counted;
  ZplLabelWriter writer(renderer_, settings_.zpl);
  LinkSink sink(writer, settings_, progress, stopping_);
  print::JobReport report = printer_.Run(commands, sink);
  sink.Finish();
  log::Printf("label-print-service: job %ld to %s: %ld labels sent, %zu tag results, %ld not printed; %s", number,
              settings_.printer.text.c_str(), sink.sent(), sink.tagResults(), report.labelsNotPrinted,
              sink.reason() ? sink.reason()->text.c_str() : "done");
  print::LogWarnings("label-print-service", number, report);
  if (sink.reason()) return sink.reason();
  if (stopping_ && report.labelsNotPrinted > 0)
    return print::Reason{std::string(print::reason::kShutdown), std::string(kStopping), std::nullopt};
  return sink.modelFailure();
}

}  // namespace korvane::print::zpl
