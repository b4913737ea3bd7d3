#pragma once
// The life of one label in a job's record, kept here and nowhere else: pending, then sent the
// moment its bytes go to the printer, then printed (its tag written, VOID after some tries, or
// unverified when no result came) or not printed with the first reason. A service's printer only
// reports what happened to a label; the record follows from those reports alone, so every
// printer a service drives keeps its records by the same rules.

#include "base/result.h"
#include "core/job_record.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

struct LabelEvent {
  enum class Kind {
    Sent,        // its bytes go to the printer now, for this code (the EPC written, the data of a VOID write, or "")
    Printed,     // the printer printed it (once per copy), with its tag's result if it wrote one
    NotPrinted,  // nothing of it reached the printer, for this reason
    Withdrawn,   // reported sent, but the printer is known not to have taken it, for this reason
  };
  Kind kind = Kind::Sent;
  long label = 0;  // 1-based: the order-th PTK_PrintLabel of the job
  std::string epc;
  std::optional<TagResult> tag;
  long voidTries = 0;  // VOID labels the printer spent on it
  std::string reason;

  static LabelEvent Sent(long label, std::string epc) { return {Kind::Sent, label, std::move(epc), {}, 0, {}}; }
  static LabelEvent Printed(long label, std::optional<TagResult> tag = {}, long voidTries = 0) {
    return {Kind::Printed, label, {}, tag, voidTries, {}};
  }
  static LabelEvent NotPrinted(long label, std::string why) {
    return {Kind::NotPrinted, label, {}, {}, 0, std::move(why)};
  }
  static LabelEvent Withdrawn(long label, std::string why) {
    return {Kind::Withdrawn, label, {}, {}, 0, std::move(why)};
  }
};

// Takes the event into the label's record; false when it changes nothing. A label once sent is
// never shown as not printed (unless withdrawn), and a label not printed keeps its first reason.
bool ApplyLabelEvent(LabelRecord& label, const LabelEvent& event);

// The label at the job's end: never sent, it is not printed for `unsent`; sent with a tag write
// and no result, its tag is unverified. False when it stays as it was.
bool SettleLabel(LabelRecord& label, const std::string& unsent);

// What a service's printer reports while it carries a job out.
class JobProgress {
 public:
  virtual ~JobProgress() = default;
  virtual long labelCount() const = 0;
  // Label `index` (1-based) as recorded.
  virtual LabelRecord Label(long index) const = 0;
  // Takes the event into the job's record and stores it; fails when the record could not be
  // stored, and the printer then sends no further label.
  virtual Status Report(const LabelEvent& event) = 0;
  // The job was cancelled or the service is ending: stop before the next label.
  virtual bool Stopping() const = 0;
  // The service is ending: stop waiting for the printer too (a cancel still waits for it).
  virtual bool ShuttingDown() const { return false; }
  // The job's record number, as the service's answers and logs name it; 0 when there is none.
  virtual long jobId() const { return 0; }
};

// A job's record kept in memory only, for a printer run without a queue (tests, fuzzing).
class RecordInMemory : public JobProgress {
 public:
  explicit RecordInMemory(std::vector<LabelRecord> labels) : labels_(std::move(labels)) {}
  long labelCount() const override { return long(labels_.size()); }
  LabelRecord Label(long index) const override { return labels_.at(std::size_t(index - 1)); }
  Status Report(const LabelEvent& event) override;
  bool Stopping() const override { return stopping_; }
  void Stop() { stopping_ = true; }
  const std::vector<LabelRecord>& labels() const { return labels_; }
  long Count(LabelState state) const;
  // Events for labels the record does not have: a printer and a plan that disagree.
  long strays() const { return strays_; }

 private:
  std::vector<LabelRecord> labels_;
  long strays_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace korvane::print
