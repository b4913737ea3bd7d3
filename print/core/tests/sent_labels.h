#pragma once
// The two sides of a job that must agree, for the services' tests and fuzzers: the labels its
// record shows sent or printed, and the labels the printer (or the label folder) received.

#include "core/job_record.h"

#include <string>
#include <utility>
#include <vector>

namespace korvane::print::testing {

// The code of each label the record shows sent or printed, in order ("" for one without a tag
// write); a VOID label's code is marked "VOID:" when `markVoid`.
inline std::vector<std::string> SentCodes(const std::vector<LabelRecord>& labels, bool markVoid = false) {
  std::vector<std::string> codes;
  for (const auto& label : labels)
    if (label.state == LabelState::Sent || label.state == LabelState::Printed)
      codes.push_back(markVoid && label.tag == TagResult::Void ? "VOID:" + label.epc : label.epc);
  return codes;
}

// Whether the labels received are the record's sent labels in order, each received once or more
// (a PTK_PrintLabel's copies are one label of the record).
inline bool SameLabels(const std::vector<std::string>& sent, const std::vector<std::string>& received) {
  auto runs = [](const std::vector<std::string>& codes) {
    std::vector<std::pair<std::string, std::size_t>> out;
    for (const auto& code : codes) {
      if (out.empty() || out.back().first != code) out.emplace_back(code, 0);
      ++out.back().second;
    }
    return out;
  };
  const auto a = runs(sent), b = runs(received);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].first != b[i].first || b[i].second < a[i].second) return false;
  return true;
}

}  // namespace korvane::print::testing
