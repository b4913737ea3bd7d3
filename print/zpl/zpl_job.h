#pragma once
// One job from the print page to the printer: the shared printer model reads the commands and
// lays out each label, which goes to the printer as ZPL II the moment it is laid out, so a job
// is never held whole in memory. Each label's record follows it: sent, then printed with its
// tag written or VOID as the printer reports over a two-way link.

#include "core/job_queue.h"
#include "zpl/printer_link.h"
#include "zpl/zpl_label.h"

#include <atomic>
#include <chrono>
#include <string_view>

namespace korvane::print::zpl {

inline constexpr long kMaxTimeoutSeconds = 60;

struct ServiceSettings {
  PrinterUri printer;
  ZplSettings zpl;
  std::chrono::milliseconds timeout{10000};  // connecting, a write's progress, the printer's answers
  bool verify = true;                        // ask a two-way printer for tag results and its status
};

// Why a job stopped early when the service was told to stop.
inline constexpr std::string_view kStopping = "the print service is stopping";

// Labels with a tag write sent ahead of the printer's result over a two-way link: one printing,
// one waiting in its buffer. Cancelling stops within these.
inline constexpr std::size_t kLabelsAhead = 2;

// The tags the service writes: any Gen2 tag takes the job's EPC if it is whole 16-bit words; data
// that no tag takes is not printed at all (a VOID label would waste a tag). Only the EPC bank is
// written: the reserved bank holds the tag's passwords, and no label of ours carries user data.
inline print::TagRules ServiceTagRules() {
  print::TagRules rules;
  rules.epcCapacityBits = print::kGen2MaxEpcBits;
  rules.printBadDataAsVoid = false;
  rules.otherBanks = false;
  return rules;
}

class ZplJobRunner {
 public:
  ZplJobRunner(print::Printer& printer, print::LabelRenderer& renderer, ServiceSettings settings);
  // A print::JobExecutor: jobs come one at a time.
  std::optional<print::Reason> Run(const std::vector<print::CommandEntry>& commands, print::JobProgress& progress);
  // From any thread: the job under way ends at its next label, and later jobs are refused.
  void Stop() { stopping_ = true; }

 private:
  print::Printer& printer_;
  print::LabelRenderer& renderer_;
  ServiceSettings settings_;
  long jobs_ = 0;
  std::atomic<bool> stopping_{false};
};

}  // namespace korvane::print::zpl
