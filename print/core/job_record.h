#pragma once
// A print job as the services keep it: its state, why it stopped, and one entry per label in job
// order (the i-th PTK_PrintLabel is label i), so that a client can tell what was printed, which
// tags hold their codes and what to print again.

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::print {

using TimePoint = std::chrono::system_clock::time_point;

enum class JobState { Waiting, Printing, Done, Stopped, Cancelled, Interrupted };
enum class LabelState { Pending, Sent, Printed, LeftOut, NotPrinted };
enum class TagResult { Written, Void, Unverified };

std::string_view Name(JobState state);
std::string_view Name(LabelState state);
std::string_view Name(TagResult tag);
std::optional<JobState> ParseJobState(std::string_view name);
std::optional<LabelState> ParseLabelState(std::string_view name);
std::optional<TagResult> ParseTagResult(std::string_view name);

// Why a job stopped, in words a client can act on; `code` is one of the names below.
struct Reason {
  std::string code;
  std::string text;
  std::optional<long> afterLabel;  // the last label the printer confirmed before it stopped
};

namespace reason {
inline constexpr std::string_view kUnreachable = "unreachable", kRefused = "refused", kClosed = "closed",
                                  kNoStatus = "no-status", kPaperOut = "paper-out", kRibbonOut = "ribbon-out",
                                  kHeadOpen = "head-open", kPaused = "paused", kNonsense = "nonsense-answers",
                                  kDrawBudget = "draw-budget", kShutdown = "shutdown", kOther = "other";
}  // namespace reason

struct LabelRecord {
  long index = 0;   // 1-based in job order
  std::string epc;  // the tag data as the job gave it, "" when the label writes no tag
  LabelState state = LabelState::Pending;
  std::optional<TagResult> tag;
  long voidTries = 0;                 // VOID labels the printer spent on this asset
  std::optional<std::string> reason;  // why it was left out or not printed
  std::optional<TimePoint> at;        // when it last changed
};

struct JobRecord {
  long id = 0;
  long version = 1;  // grows on every change
  JobState state = JobState::Waiting;
  std::optional<Reason> reason;
  TimePoint submitted{}, updated{};
  std::vector<LabelRecord> labels;

  bool finished() const { return state != JobState::Waiting && state != JobState::Printing; }
  // The last label the printer confirmed, nullopt before the first.
  std::optional<long> LastConfirmed() const;
};

struct JobCounts {
  long labels = 0, sent = 0, printed = 0, tagsWritten = 0, tagsVoid = 0, unverified = 0, leftOut = 0;
};
JobCounts Count(const JobRecord& job);

// "2026-12-18T00:50:00.123Z"
std::string IsoTime(TimePoint time);
std::optional<TimePoint> ParseIsoTime(std::string_view text);

nlohmann::json ReasonJson(const std::optional<Reason>& reason);
// The record as GET /postek/jobs/{id} answers it.
nlohmann::json RecordJson(const JobRecord& job);
std::string JobUrl(long id);

}  // namespace korvane::print
