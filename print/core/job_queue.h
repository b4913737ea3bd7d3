#pragma once
// The jobs a service has taken: each is recorded at once and carried out in order by one worker
// thread, one job printing at a time and a bounded number waiting behind it. Every change of a
// label is stored before the printer goes on (a label is recorded sent before its bytes go out),
// a job whose record cannot be stored stops before its next label, and clients may wait for the
// next change of a job. The store is never waited for while the queue's lock is held.

#include "core/job_record.h"
#include "core/job_store.h"
#include "core/label_life.h"
#include "core/print_request.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace korvane::print {

// Jobs that may wait behind the one printing; more are refused at once.
inline constexpr std::size_t kMaxWaitingJobs = 4;

// Carries one job out; gives why it stopped early, nullopt when every label was handled.
using JobExecutor =
    std::function<std::optional<Reason>(const std::vector<CommandEntry>& commands, JobProgress& progress)>;

// A job not taken, and why: code "queue-full", "disk-full" or "store".
struct Refusal {
  std::string code;
  std::string text;
};

class JobQueue {
 public:
  JobQueue(JobStore& store, JobExecutor execute, std::size_t maxWaiting = kMaxWaitingJobs);
  // The job printing stops after its label and is kept as interrupted, as are those waiting.
  ~JobQueue();
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // Records the job (labels as planned) and queues it; the record as taken, or why not.
  std::variant<JobRecord, Refusal> Submit(std::vector<CommandEntry> commands, std::vector<LabelRecord> labels);
  Result<std::optional<JobRecord>> Get(long id);
  // The record once its version differs from `since`, or as it is when `wait` has passed.
  Result<std::optional<JobRecord>> WaitForChange(long id, long since, std::chrono::milliseconds wait);
  // Calls `changed` once the job's version differs from `since`, holding no thread meanwhile:
  // returns 0 (and calls nothing) when it already does or the job is no longer waiting or
  // printing, else a ticket for Unwatch. `changed` runs on the thread that changes the job, under
  // the queue's lock: it must only pass the news on.
  long Watch(long id, long since, std::function<void()> changed);
  // After it, `changed` of the ticket is not called (again).
  void Unwatch(long id, long ticket);
  // A waiting job is cancelled at once; the printing one after its current label. A finished job
  // is left as it is. The record as it is now.
  Result<std::optional<JobRecord>> Cancel(long id);
  // From any thread, when the service is told to end: the job printing stops after its label and
  // is kept as interrupted, and no waiting job starts.
  void Stop();
  JobStore& store() { return store_; }

 private:
  struct Active {
    JobRecord record;
    std::vector<CommandEntry> commands;
    bool cancel = false;
  };
  class Progress;

  void Work();
  void RunJob(long id);
  // Settles the job's final state and labels; mu_ held.
  static void Finish(Active& job, JobState state, std::optional<Reason> reason, const std::string& unsent);
  // Stores a finished job's record (mu_ not held) and lets it go from the active jobs; one the
  // store does not take is kept in memory, answered as it is and stored once the store takes
  // writes again.
  void StoreFinished(long id, JobRecord record);
  // Stores the finished records the store did not take before; mu_ not held.
  void StoreKept();
  Status Save(const JobRecord& record, const std::vector<const LabelRecord*>& labels);
  // The job's record changed (or it ended): wakes whoever waits for it; mu_ held.
  void Changed(long id);

  JobStore& store_;
  JobExecutor execute_;
  std::size_t maxWaiting_;
  std::mutex mu_;
  std::condition_variable work_, changed_;
  std::map<long, Active> active_;   // waiting and printing
  std::map<long, JobRecord> kept_;  // finished, not yet taken by the store
  std::deque<long> waiting_;
  std::map<long, std::map<long, std::function<void()>>> watchers_;  // by job, then ticket
  long lastTicket_ = 0;
  std::size_t submitting_ = 0;  // jobs being recorded, counted as waiting
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace korvane::print
