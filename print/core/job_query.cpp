/*
 * Reads the targets and query strings of the job endpoints and builds the answer to a job just
 * taken. A target is cut at its question mark; the path half goes to the id readers and the query
 * half to the value readers, which decode names and values. Ids and query numbers pass through one
 * strict number reader, so malformed text gives nullopt just as a missing value does.
 */
#include "core/job_query.h"

#include <charconv>

namespace korvane::print {
namespace {

constexpr std::string_view kJobsPrefix = "/postek/jobs/";

// The whole text must be the number: from_chars stops at the first character it cannot use, so
// "7/cancel" ends early and gives nullopt, as do "", "-5" and a leading blank.
std::optional<long> Number(std::string_view digits) {
  long value = 0;
  if (digits.empty() || digits.size() > 15) return std::nullopt;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 0) return std::nullopt;
  return value;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape needs two hex digits after the percent sign, else it is copied as it stands: "%4A"
// gives 4 * 16 + 10 = 74, the ASCII letter J, while "%4" stays "%4".
std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Both views point into the caller's text, which must outlive them.
Target SplitTarget(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {target, {}};
  return {target.substr(0, mark), target.substr(mark + 1)};
}

std::optional<long> JobIdIn(std::string_view path) {
  if (path.substr(0, kJobsPrefix.size()) != kJobsPrefix) return std::nullopt;
  return Number(path.substr(kJobsPrefix.size()));
}

// "/postek/jobs/7/cancel" loses its ending and JobIdIn reads 7 from what is left.
std::optional<long> CancelIdIn(std::string_view path) {
  constexpr std::string_view kCancel = "/cancel";
  if (path.size() <= kCancel.size() || path.substr(path.size() - kCancel.size()) != kCancel) return std::nullopt;
  return JobIdIn(path.substr(0, path.size() - kCancel.size()));
}

// Pairs are split before they are decoded, so an escaped "&" or "=" stays inside its value.
// "a=1&b&a=2" gives "1" and "2" for a, and one empty string for b.
std::vector<std::string> QueryValues(std::string_view query, std::string_view name) {
  std::vector<std::string> values;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    if (Decode(pair.substr(0, eq)) != name) continue;
    values.push_back(eq == std::string_view::npos ? std::string() : Decode(pair.substr(eq + 1)));
  }
  return values;
}

std::optional<long> QueryNumber(std::string_view query, std::string_view name) {
  const auto values = QueryValues(query, name);
  if (values.empty()) return std::nullopt;
  return Number(values.front());
}

nlohmann::json AcceptedJson(const JobRecord& job) {
  const JobCounts counts = Count(job);
  nlohmann::json errors = nlohmann::json::array();
  for (const auto& label : job.labels)
    if (label.state == LabelState::LeftOut)
      errors.push_back({{"command", 0},
                        {"name", "PTK_PrintLabel"},
                        {"message", "label " + std::to_string(label.index) + " (\"" + label.epc.substr(0, 64) +
                                        "\") not printed: " + label.reason.value_or("left out")}});
  return {{"job", job.id},
          {"jobUrl", JobUrl(job.id)},
          {"state", Name(job.state)},
          {"version", job.version},
          {"labels", counts.labels},
          {"leftOut", counts.leftOut},
          {"labelsNotPrinted", counts.leftOut},
          {"errors", std::move(errors)},
          {"warnings", nlohmann::json::array()}};
}

// The last confirmed label is left empty here; JobQueue's Finish fills it in from the record.
Reason ModelFailure(const std::string& why, ProblemKind kind) {
  return Reason{std::string(kind == ProblemKind::Budget ? reason::kDrawBudget : reason::kOther), why, std::nullopt};
}

}  // namespace korvane::print
