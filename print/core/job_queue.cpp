#include "core/job_queue.h"

#include "log/logger.h"

namespace korvane::print {
namespace {

TimePoint Now() { return std::chrono::system_clock::now(); }

}  // namespace

class JobQueue::Progress : public JobProgress {
 public:
  Progress(JobQueue& queue, Active& job) : queue_(queue), job_(job) {}
  long labelCount() const override { return long(job_.record.labels.size()); }
  LabelRecord Label(long index) const override {
    std::lock_guard lock(queue_.mu_);
    return job_.record.labels.at(std::size_t(index - 1));
  }
  void Update(LabelRecord label) override {
    std::lock_guard lock(queue_.mu_);
    JobRecord& record = job_.record;
    if (label.index < 1 || label.index > long(record.labels.size())) return;
    label.at = record.updated = Now();
    ++record.version;
    LabelRecord& slot = record.labels[std::size_t(label.index - 1)];
    slot = std::move(label);
    queue_.Save(record, {&slot});
    queue_.Changed(record.id);
  }
  bool Stopping() const override {
    std::lock_guard lock(queue_.mu_);
    return job_.cancel || queue_.stopping_;
  }
  bool ShuttingDown() const override { return queue_.stopping_; }
  long jobId() const override { return job_.record.id; }

 private:
  JobQueue& queue_;
  Active& job_;
};

JobQueue::JobQueue(JobStore& store, JobExecutor execute, std::size_t maxWaiting)
    : store_(store), execute_(std::move(execute)), maxWaiting_(maxWaiting) {
  worker_ = std::thread([this] { Work(); });
}

void JobQueue::Stop() {
  {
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
  std::lock_guard lock(mu_);
  for (auto& [id, job] : active_)
    Finish(job, JobState::Interrupted,
           Reason{std::string(reason::kShutdown), "the print service stopped before the job was printed", std::nullopt},
           "the print service stopped before it was sent");
  active_.clear();
  changed_.notify_all();
  for (auto& [id, tickets] : watchers_)
    for (auto& [ticket, changed] : tickets) changed();
  watchers_.clear();
}

void JobQueue::Save(const JobRecord& record, const std::vector<const LabelRecord*>& labels) {
  if (Status saved = store_.SaveJob(record, labels); !saved)
    log::Printf("print jobs: job %ld not stored: %s", record.id, saved.error().c_str());
}

std::variant<JobRecord, Refusal> JobQueue::Submit(std::vector<CommandEntry> commands, std::vector<LabelRecord> labels) {
  std::lock_guard lock(mu_);
  if (stopping_) return Refusal{"shutdown", "the print service is stopping"};
  if (waiting_.size() >= maxWaiting_)
    return Refusal{"queue-full", "the printer has " + std::to_string(waiting_.size()) +
                                     " jobs waiting already; print again once one of them is done"};
  JobRecord record;
  record.submitted = record.updated = Now();
  record.labels = std::move(labels);
  Result<long> id = store_.Create(record);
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
  }
  return store_.Load(id);
}

Result<std::optional<JobRecord>> JobQueue::WaitForChange(long id, long since, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(mu_);
  while (true) {
    auto found = active_.find(id);
    if (found == active_.end()) break;  // finished or unknown: the store has its last word
    if (found->second.record.version != since) return std::optional(found->second.record);
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      found = active_.find(id);
      if (found != active_.end()) return std::optional(found->second.record);
      break;
    }
  }
  lock.unlock();
  return store_.Load(id);
}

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

void JobQueue::Changed(long id) {
  changed_.notify_all();
  auto job = watchers_.find(id);
  if (job == watchers_.end()) return;
  for (auto& [ticket, changed] : job->second) changed();
  watchers_.erase(job);
}

Result<std::optional<JobRecord>> JobQueue::Cancel(long id) {
  {
    std::lock_guard lock(mu_);
    auto found = active_.find(id);
    if (found != active_.end()) {
      Active& job = found->second;
      if (job.record.state == JobState::Printing) {
        job.cancel = true;  // the worker stops after the label being printed
        return std::optional(job.record);
      }
      std::erase(waiting_, id);
      Finish(job, JobState::Cancelled, std::nullopt, "cancelled before it was printed");
      JobRecord record = std::move(job.record);
      active_.erase(found);
      Changed(id);
      return std::optional(std::move(record));
    }
  }
  return store_.Load(id);
}

void JobQueue::Work() {
  while (true) {
    long id = 0;
    {
      std::unique_lock lock(mu_);
      work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      id = waiting_.front();
      waiting_.pop_front();
    }
    RunJob(id);
    if (Result<long> pruned = store_.Prune(Now()); !pruned)
      log::Printf("print jobs: old jobs not pruned: %s", pruned.error().c_str());
  }
}

void JobQueue::RunJob(long id) {
  Active* job = nullptr;
  {
    std::lock_guard lock(mu_);
    job = &active_.at(id);
    job->record.state = JobState::Printing;
    job->record.updated = Now();
    ++job->record.version;
    Save(job->record, {});
    Changed(id);
  }
  Progress progress(*this, *job);
  std::optional<Reason> stopped;
  try {
    stopped = execute_(job->commands, progress);
  } catch (const std::exception& e) {
    stopped = Reason{std::string(reason::kOther), std::string("the job failed: ") + e.what(), std::nullopt};
  }
  std::lock_guard lock(mu_);
  bool unsentLeft = false;
  for (const auto& label : job->record.labels) unsentLeft = unsentLeft || label.state == LabelState::Pending;
  // A job the stop ended is interrupted, whether its labels were left pending or the executor
  // marked them itself on its way out.
  const bool endedByStop = unsentLeft || (stopped && stopped->code == reason::kShutdown);
  if (stopping_ && endedByStop) {
    Finish(*job, JobState::Interrupted,
           Reason{std::string(reason::kShutdown), "the print service stopped during the job", std::nullopt},
           "the print service stopped before it was sent");
  } else if (job->cancel && (unsentLeft || stopped)) {
    // Cancelled, whatever the printer did on the way out; a stop it met is kept as the reason.
    Finish(*job, JobState::Cancelled, std::move(stopped), "cancelled before it was sent");
  } else if (stopped) {
    const std::string unsent = "not sent: " + stopped->text;
    Finish(*job, JobState::Stopped, std::move(stopped), unsent);
  } else {
    Finish(*job, JobState::Done, std::nullopt, "not sent");
  }
  active_.erase(id);
  Changed(id);
}

void JobQueue::Finish(Active& job, JobState state, std::optional<Reason> why, const std::string& unsent) {
  JobRecord& record = job.record;
  const TimePoint now = Now();
  std::vector<const LabelRecord*> changed;
  for (auto& label : record.labels) {
    if (label.state == LabelState::Pending) {
      label.state = LabelState::NotPrinted;
      label.reason = unsent;
    } else if ((label.state == LabelState::Sent || label.state == LabelState::Printed) && !label.epc.empty() &&
               !label.tag) {
      label.tag = TagResult::Unverified;  // sent with its tag write, no result came
    } else {
      continue;
    }
    label.at = now;
    changed.push_back(&label);
  }
  if (why && !why->afterLabel) why->afterLabel = record.LastConfirmed();
  record.state = state;
  record.reason = std::move(why);
  record.updated = now;
  ++record.version;
  Save(record, changed);
}

}  // namespace korvane::print
