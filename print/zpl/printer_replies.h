#pragma once
// What a ZPL printer sends back over a two-way link: the result of each tag write once ~RVE is
// on ("_+,n_" written, "_-,n_" void after n retries) and the three strings of the host status
// (~HS), each between STX and ETX.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print::zpl {

struct HostStatus {
  bool paperOut = false, paused = false, bufferFull = false, headUp = false, ribbonOut = false;
  // What the printer reports wrong, e.g. "paper out, paused"; "" when ready.
  std::string Problems() const;
};

class PrinterReplies {
 public:
  void Add(std::string_view bytes);
  // Tag results in the order the labels were printed: true written, false void.
  const std::vector<bool>& tagResults() const { return tagResults_; }
  const std::optional<HostStatus>& status() const { return status_; }

 private:
  void Parse();

  std::string pending_;
  std::vector<std::string> frames_;
  std::vector<bool> tagResults_;
  std::optional<HostStatus> status_;
};

}  // namespace korvane::print::zpl
