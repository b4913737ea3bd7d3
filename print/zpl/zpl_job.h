#pragma once
// One job from the print page to the printer: the shared printer model reads the commands and
// lays out each label, which goes to the printer as ZPL II the moment it is laid out, so a job
// is never held whole in memory; the answer tells what the printer took and which tags it wrote.

#include "core/job_endpoint.h"
#include "zpl/printer_link.h"
#include "zpl/zpl_label.h"

#include <chrono>

namespace korvane::print::zpl {

struct ServiceSettings {
  PrinterUri printer;
  ZplSettings zpl;
  std::chrono::milliseconds timeout{10000};  // connecting, a write's progress, the printer's answers
  bool verify = true;                        // ask a two-way printer for tag results and its status
};

class ZplJobRunner {
 public:
  ZplJobRunner(print::Printer& printer, print::LabelRenderer& renderer, ServiceSettings settings);
  // A print::JobRunner: jobs come one at a time.
  net::Response Run(const std::vector<print::CommandEntry>& commands);

 private:
  print::Printer& printer_;
  print::LabelRenderer& renderer_;
  ServiceSettings settings_;
  long jobs_ = 0;
};

}  // namespace korvane::print::zpl
