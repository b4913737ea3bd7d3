/*
 * Gives job records their outward forms: names for states, counts, times as text and the JSON that
 * clients read. The name tables serve both directions, from enum to text and back. Counts are
 * worked out from the labels whenever they are asked for, so they cannot drift from the label
 * states.
 */
#include "core/job_record.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace korvane::print {
namespace {

// Entry i names the enumerator with value i, here and in the two tables below. A new enumerator
// needs its name at the same position, since Name indexes without a check and Find casts the
// position back.
constexpr std::array<std::string_view, 6> kJobStates = {"waiting", "printing",  "done",
                                                        "stopped", "cancelled", "interrupted"};
constexpr std::array<std::string_view, 5> kLabelStates = {"pending", "sent", "printed", "left-out", "not-printed"};
constexpr std::array<std::string_view, 3> kTagResults = {"written", "void", "unverified"};

template <class E, std::size_t N>
std::optional<E> Find(const std::array<std::string_view, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace

std::string_view Name(JobState state) { return kJobStates[std::size_t(state)]; }
std::string_view Name(LabelState state) { return kLabelStates[std::size_t(state)]; }
std::string_view Name(TagResult tag) { return kTagResults[std::size_t(tag)]; }
std::optional<JobState> ParseJobState(std::string_view name) { return Find<JobState>(kJobStates, name); }
std::optional<LabelState> ParseLabelState(std::string_view name) { return Find<LabelState>(kLabelStates, name); }
std::optional<TagResult> ParseTagResult(std::string_view name) { return Find<TagResult>(kTagResults, name); }

// Goes by job order, not by time, and looks past gaps: with labels 1 and 3 printed and 2 left out,
// it gives 3.
std::optional<long> JobRecord::LastConfirmed() const {
  std::optional<long> last;
  for (const auto& label : labels)
    if (label.state == LabelState::Printed) last = label.index;
  return last;
}

// A printed label counts as sent too: one printed, one sent and one left out give labels 3, sent
// 2, printed 1, leftOut 1. Void tags are summed from voidTries, as one label may use up several.
JobCounts Count(const JobRecord& job) {
  JobCounts counts;
  counts.labels = long(job.labels.size());
  for (const auto& label : job.labels) {
    if (label.state == LabelState::Sent || label.state == LabelState::Printed) ++counts.sent;
    if (label.state == LabelState::Printed) ++counts.printed;
    if (label.state == LabelState::LeftOut) ++counts.leftOut;
    if (label.tag == TagResult::Written) ++counts.tagsWritten;
    if (label.tag == TagResult::Unverified) ++counts.unverified;
    counts.tagsVoid += label.voidTries;
  }
  return counts;
}

std::string IsoTime(TimePoint time) {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(time.time_since_epoch()).count();
  // Whole seconds go to the calendar fields and the rest is printed as milliseconds: 1500 ms
  // becomes second 1 and ".500".
  const std::time_t seconds = std::time_t(ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(ms % 1000));
  return text;
}

std::optional<TimePoint> ParseIsoTime(std::string_view text) {
  std::tm utc{};
  int millis = 0;
  // sscanf needs text that ends in a null character, which a string_view does not promise.
  const std::string copy(text);
  // All seven numbers must be read; a time without milliseconds yields six and gives nullopt.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &utc.tm_year, &utc.tm_mon, &utc.tm_mday, &utc.tm_hour,
                  &utc.tm_min, &utc.tm_sec, &millis) != 7)
    return std::nullopt;
  // std::tm counts years from 1900 and months from 0, so 2026-12 is held as 126 and 11. timegm
  // reads the fields as UTC, matching gmtime_r in IsoTime whatever the local time zone.
  utc.tm_year -= 1900;
  utc.tm_mon -= 1;
  return std::chrono::system_clock::from_time_t(timegm(&utc)) + std::chrono::milliseconds(millis);
}

// A missing reason becomes null, and a reason without a confirmed label keeps its afterLabel key
// with null, so the keys stay the same for clients.
nlohmann::json ReasonJson(const std::optional<Reason>& reason) {
  if (!reason) return nullptr;
  return {{"code", reason->code},
          {"text", reason->text},
          {"afterLabel", reason->afterLabel ? nlohmann::json(*reason->afterLabel) : nlohmann::json(nullptr)}};
}

std::string JobUrl(long id) { return "/postek/jobs/" + std::to_string(id); }

// Takes the record as given and does no locking, so a caller passes its own copy, such as the one
// JobQueue's Get returns.
nlohmann::json RecordJson(const JobRecord& job) {
  const JobCounts c = Count(job);
  nlohmann::json labels = nlohmann::json::array();
  for (const auto& label : job.labels)
    labels.push_back({{"index", label.index},
                      {"epc", label.epc},
                      {"state", Name(label.state)},
                      {"tag", label.tag ? nlohmann::json(Name(*label.tag)) : nlohmann::json(nullptr)},
                      {"voidTries", label.voidTries},
                      {"reason", label.reason ? nlohmann::json(*label.reason) : nlohmann::json(nullptr)}});
  return {{"job", job.id},
          {"jobUrl", JobUrl(job.id)},
          {"version", job.version},
          {"state", Name(job.state)},
          {"reason", ReasonJson(job.reason)},
          {"submitted", IsoTime(job.submitted)},
          {"updated", IsoTime(job.updated)},
          {"counts",
           {{"labels", c.labels},
            {"sent", c.sent},
            {"printed", c.printed},
            {"tagsWritten", c.tagsWritten},
            {"tagsVoid", c.tagsVoid},
            {"unverified", c.unverified},
            {"leftOut", c.leftOut}}},
          {"labels", std::move(labels)}};
}

}  // namespace korvane::print
