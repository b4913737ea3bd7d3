/*
 * Takes print jobs, records them and carries them out one after another on a single worker thread.
 * Submit records a job in the store and queues its id; the worker takes the id, runs the executor,
 * settles the record and stores it. A live job is answered from memory, a finished one from the
 * store, or from kept_ while the store refuses it. One mutex guards the maps, the queue and the
 * records in them, and is released around calls that write to the store. Each change of a record
 * raises its version, which is what waiting clients compare.
 */
#include "core/job_queue.h"

#include "log/logger.h"

namespace korvane::print {
namespace {

TimePoint Now() { return std::chrono::system_clock::now(); }

// The record without its labels: what a change of one label stores beside it.
JobRecord Header(const JobRecord& record) {
  JobRecord header;
  header.id = record.id;
  header.version = record.version;
  header.state = record.state;
  header.reason = record.reason;
  header.submitted = record.submitted;
  header.updated = record.updated;
  return header;
}

}  // namespace

// The executor's view of its job: it reads labels and reports events through this, and Report
// turns each event into a new version of the record.
class JobQueue::Progress : public JobProgress {
 public:
  Progress(JobQueue& queue, Active& job) : queue_(queue), job_(job) {}
  long labelCount() const override { return long(job_.record.labels.size()); }
  LabelRecord Label(long index) const override {
    // Labels count from 1, so label 1 is element 0; an index outside the job makes at() throw,
    // which RunJob turns into a stopped job if the executor lets it through.
    std::lock_guard lock(queue_.mu_);
    return job_.record.labels.at(std::size_t(index - 1));
  }
  Status Report(const LabelEvent& event) override {
    JobRecord header;
    LabelRecord label;
    {
      std::lock_guard lock(queue_.mu_);
      JobRecord& record = job_.record;
      if (event.label < 1 || event.label > long(record.labels.size()))
        return Fail("the job has no label " + std::to_string(event.label));
      LabelRecord& slot = record.labels[std::size_t(event.label - 1)];
      // An event that changes nothing raises no version, wakes nobody and is not stored.
      if (!ApplyLabelEvent(slot, event)) return {};
      slot.at = record.updated = Now();
      ++record.version;
      // Header and label are copied while the lock is held, so the save below works on one
      // consistent version even if the record is read or changed meanwhile.
      header = Header(record);
      label = slot;
      queue_.Changed(record.id);
    }
    // Stored outside the queue's lock: a slow or locked store holds up this job only.
    if (Status saved = queue_.Save(header, {&label}); !saved)
      return Fail("the job's record could not be stored: " + saved.error());
    return {};
  }
  bool Stopping() const override {
    std::lock_guard lock(queue_.mu_);
    return job_.cancel || queue_.stopping_;
  }
  // No lock is needed here because stopping_ is atomic; Stopping takes it because the job's cancel
  // flag is a plain bool that Cancel sets under the lock.
  bool ShuttingDown() const override { return queue_.stopping_; }
  long jobId() const override { return job_.record.id; }

 private:
  JobQueue& queue_;
  Active& job_;
};

JobQueue::JobQueue(JobStore& store, JobExecutor execute, std::size_t maxWaiting)
    : store_(store), execute_(std::move(execute)), maxWaiting_(maxWaiting) {
  // Started in the body, once the members the worker uses have been constructed.
  worker_ = std::thread([this] { Work(); });
}

void JobQueue::Stop() {
  {
    // The flag is atomic, yet it is set under the lock: otherwise the worker could test it, miss
    // the notification and only then go to sleep.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  work_.notify_all();
  changed_.notify_all();
}

JobQueue::~JobQueue() {
  Stop();
  worker_.join();
  // What still waits is kept as interrupted, its labels not printed.
  std::vector<long> ids;
  {
    std::lock_guard lock(mu_);
    for (auto& [id, job] : active_) {
      Finish(
          job, JobState::Interrupted,
          Reason{std::string(reason::kShutdown), "the print service stopped before the job was printed", std::nullopt},
          "the print service stopped before it was sent");
      ids.push_back(id);
    }
  }
  for (long id : ids) StoreFinished(id, active_.at(id).record);
  StoreKept();
  std::lock_guard lock(mu_);
  for (const auto& [id, record] : kept_)
    log::Printf("print jobs: job %ld could not be stored before the service ended; its record is lost", id);
  changed_.notify_all();
  for (auto& [id, tickets] : watchers_)
    for (auto& [ticket, changed] : tickets) changed();
  watchers_.clear();
}

Status JobQueue::Save(const JobRecord& record, const std::vector<const LabelRecord*>& labels) {
  Status saved = store_.SaveJob(record, labels);
  if (!saved) log::Printf("print jobs: job %ld not stored: %s", record.id, saved.error().c_str());
  return saved;
}

std::variant<JobRecord, Refusal> JobQueue::Submit(std::vector<CommandEntry> commands, std::vector<LabelRecord> labels) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return Refusal{"shutdown", "the print service is stopping"};
    if (waiting_.size() + submitting_ >= maxWaiting_)
      return Refusal{"queue-full", "the printer has " + std::to_string(waiting_.size() + submitting_) +
                                       " jobs waiting already; print again once one of them is done"};
    // Holds a place while the store writes without the lock. With a limit of 4, three jobs waiting
    // and one being recorded make the next one refused, so submissions arriving together cannot
    // overshoot the limit.
    ++submitting_;
  }
  JobRecord record;
  record.submitted = record.updated = Now();
  record.labels = std::move(labels);
  Result<long> id = store_.Create(record);
  std::lock_guard lock(mu_);
  // The place is given back whether or not the store took the job; on success the id joins
  // waiting_ under this same lock, so the count never dips in between.
  --submitting_;
  if (!id) {
    if (store_.lastFailureFull())
      return Refusal{"disk-full", "the disk holding the job records is full; no job is taken until there is room (" +
                                      store_.path().parent_path().string() + ")"};
    return Refusal{"store", "the job could not be recorded: " + id.error()};
  }
  record.id = *id;
  active_[record.id] = Active{record, std::move(commands), false};
  waiting_.push_back(record.id);
  work_.notify_all();
  return record;
}

Result<std::optional<JobRecord>> JobQueue::Get(long id) {
  {
    std::lock_guard lock(mu_);
    if (auto found = active_.find(id); found != active_.end()) return std::optional(found->second.record);
    // Looked up before the store, whose copy of such a job is older than the one kept here.
    if (auto found = kept_.find(id); found != kept_.end()) return std::optional(found->second);
  }
  return store_.Load(id);
}

Result<std::optional<JobRecord>> JobQueue::WaitForChange(long id, long since, std::chrono::milliseconds wait) {
  // Fixed once, so wakeups for other jobs do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mu_);
  while (true) {
    // Looked up again after each wakeup, since the job may have left active_ while the lock was
    // released.
    auto found = active_.find(id);
    if (found == active_.end()) break;  // finished or unknown: the store has its last word
    if (found->second.record.version != since) return std::optional(found->second.record);
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      found = active_.find(id);
      if (found != active_.end()) return std::optional(found->second.record);
      break;
    }
  }
  // Get takes the same mutex, which is not recursive, so it must be free by then.
  lock.unlock();
  return Get(id);
}

// The version is compared and the callback registered under one lock, so no change can slip in
// between. Tickets start at 1, which leaves 0 free to mean that nothing was registered.
long JobQueue::Watch(long id, long since, std::function<void()> changed) {
  std::lock_guard lock(mu_);
  auto found = active_.find(id);
  if (found == active_.end() || found->second.record.version != since) return 0;
  watchers_[id][++lastTicket_] = std::move(changed);
  return lastTicket_;
}

void JobQueue::Unwatch(long id, long ticket) {
  std::lock_guard lock(mu_);
  auto job = watchers_.find(id);
  if (job == watchers_.end()) return;
  job->second.erase(ticket);
  if (job->second.empty()) watchers_.erase(job);
}

// Each callback serves one change: the job's whole set is dropped after the calls, and a client
// that wants more must watch again. A callback that called Watch or Unwatch would lock mu_ a
// second time and hang.
void JobQueue::Changed(long id) {
  changed_.notify_all();
  auto job = watchers_.find(id);
  if (job == watchers_.end()) return;
  for (auto& [ticket, changed] : job->second) changed();
  watchers_.erase(job);
}

// For a printing job only a flag is set, so the record returned still says printing and its
// version is unchanged. RunJob settles it later: cancelled if labels were left or the executor
// stopped early, but done if every label had been handled by then.
Result<std::optional<JobRecord>> JobQueue::Cancel(long id) {
  JobRecord cancelled;
  {
    std::lock_guard lock(mu_);
    auto found = active_.find(id);
    if (found == active_.end()) {
      if (auto kept = kept_.find(id); kept != kept_.end()) return std::optional(kept->second);
    } else {
      Active& job = found->second;
      if (job.record.state == JobState::Printing) {
        job.cancel = true;  // the worker stops after the labels already with the printer
        return std::optional(job.record);
      }
      if (job.record.finished()) return std::optional(job.record);  // being stored
      std::erase(waiting_, id);
      Finish(job, JobState::Cancelled, std::nullopt, "cancelled before it was printed");
      cancelled = job.record;
      Changed(id);
    }
  }
  // An id still 0 means nothing was cancelled here and the job was in neither map, so the store
  // answers.
  if (cancelled.id == 0) return store_.Load(id);
  StoreFinished(id, cancelled);
  return std::optional(std::move(cancelled));
}

void JobQueue::Work() {
  while (true) {
    long id = 0;
    {
      std::unique_lock lock(mu_);
      // Records the store did not take are offered to it again now and then.
      while (!stopping_ && waiting_.empty()) {
        // The lock is dropped for StoreKept, which takes it itself; the loop then tests its
        // conditions again, as a job or a stop may have come meanwhile.
        if (work_.wait_for(lock, std::chrono::seconds(5)) == std::cv_status::timeout && !kept_.empty()) {
          lock.unlock();
          StoreKept();
          lock.lock();
        }
      }
      if (stopping_) return;
      // Leaving waiting_ frees a place: the job being printed does not count against maxWaiting_.
      id = waiting_.front();
      waiting_.pop_front();
    }
    RunJob(id);
    StoreKept();
    if (Status done = store_.Checkpoint(); !done)
      log::Printf("print jobs: the job database's log not moved into it: %s", done.error().c_str());
    if (Result<long> pruned = store_.Prune(Now()); !pruned)
      log::Printf("print jobs: old jobs not pruned: %s", pruned.error().c_str());
  }
}

void JobQueue::RunJob(long id) {
  Active* job = nullptr;
  JobRecord header;
  {
    std::lock_guard lock(mu_);
    // The pointer is used after the lock is released. A std::map does not move its elements when
    // others come or go, and while the state is Printing, Cancel only sets a flag and leaves the
    // entry in place.
    job = &active_.at(id);
    job->record.state = JobState::Printing;
    job->record.updated = Now();
    ++job->record.version;
    header = Header(job->record);
    Changed(id);
  }
  (void)Save(header, {});  // a store that fails stops the job at its first label
  Progress progress(*this, *job);
  std::optional<Reason> stopped;
  try {
    // Runs without the lock, so clients can read, watch and cancel the job while it prints.
    stopped = execute_(job->commands, progress);
  } catch (const std::exception& e) {
    stopped = Reason{std::string(reason::kOther), std::string("the job failed: ") + e.what(), std::nullopt};
  }
  JobRecord finished;
  {
    std::lock_guard lock(mu_);
    bool unsentLeft = false;
    for (const auto& label : job->record.labels) unsentLeft = unsentLeft || label.state == LabelState::Pending;
    // A job the stop ended is interrupted, whether its labels were left pending or the executor
    // marked them itself on its way out.
    const bool endedByStop = unsentLeft || (stopped && stopped->code == reason::kShutdown);
    // The order of the cases decides the final state: shutdown comes before cancellation, and that
    // before any other stop. A stop that arrives once every label is handled, with no reason from
    // the executor, still ends as done.
    if (stopping_ && endedByStop) {
      Finish(*job, JobState::Interrupted,
             Reason{std::string(reason::kShutdown), "the print service stopped during the job", std::nullopt},
             "the print service stopped before it was sent");
    } else if (job->cancel && (unsentLeft || stopped)) {
      // Cancelled, whatever the printer did on the way out; a stop it met is kept as the reason.
      Finish(*job, JobState::Cancelled, std::move(stopped), "cancelled before it was sent");
    } else if (stopped) {
      // Built before the reason is moved into Finish, which would leave its text unusable.
      const std::string unsent = "not sent: " + stopped->text;
      Finish(*job, JobState::Stopped, std::move(stopped), unsent);
    } else {
      Finish(*job, JobState::Done, std::nullopt, "not sent");
    }
    finished = job->record;
  }
  StoreFinished(id, std::move(finished));
}

// All labels settled here share one time and one version step, so clients see the end of a job as
// a single change. A reason that names no last label gets the last printed one.
void JobQueue::Finish(Active& job, JobState state, std::optional<Reason> why, const std::string& unsent) {
  JobRecord& record = job.record;
  const TimePoint now = Now();
  for (auto& label : record.labels)
    if (SettleLabel(label, unsent)) label.at = now;
  if (why && !why->afterLabel) why->afterLabel = record.LastConfirmed();
  record.state = state;
  record.reason = std::move(why);
  record.updated = now;
  ++record.version;
}

void JobQueue::StoreFinished(long id, JobRecord record) {
  // The whole record: the labels settled at the end and any change the store missed.
  std::vector<const LabelRecord*> labels;
  labels.reserve(record.labels.size());
  for (const auto& label : record.labels) labels.push_back(&label);
  // The pointers refer to this function's own record, so it is moved into kept_ only after the
  // save. Until then the job stays in active_ and can still be answered.
  const Status saved = Save(record, labels);
  std::lock_guard lock(mu_);
  active_.erase(id);
  if (!saved) {
    log::Printf("print jobs: job %ld is kept in memory until the store takes it", id);
    kept_[id] = std::move(record);
  }
  // Comes after the erase: a woken WaitForChange no longer finds the job in active_ and fetches
  // the final record through Get.
  Changed(id);
}

void JobQueue::StoreKept() {
  std::map<long, JobRecord> kept;
  {
    std::lock_guard lock(mu_);
    if (kept_.empty()) return;
    // A copy, so the store is written without the lock. The worker calls this, and the destructor
    // only after joining it, so two rounds do not overlap.
    kept = kept_;
  }
  for (auto& [id, record] : kept) {
    std::vector<const LabelRecord*> labels;
    for (const auto& label : record.labels) labels.push_back(&label);
    // The first refusal ends the round; that record and those after it stay in kept_.
    if (Status saved = store_.SaveJob(record, labels); !saved) return;  // tried again later
    log::Printf("print jobs: job %ld stored at last", id);
    std::lock_guard lock(mu_);
    kept_.erase(id);
  }
}

}  // namespace korvane::print
