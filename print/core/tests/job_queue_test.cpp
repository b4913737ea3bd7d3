// The queue: jobs are recorded at once and carried out one at a time in order, a full queue is
// refused, cancelling stops after the label being printed, clients can wait for a change, and a
// service that ends leaves its unfinished jobs interrupted.

#include "core/job_queue.h"
#include "core/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvane::print {
namespace {

using namespace std::chrono_literals;
using testing::TempFolder;

// An executor that prints one label each time the test lets it, writing every tag.
class SteppedPrinter {
 public:
  // The returned function keeps a pointer to this object, so the printer must outlive the queue
  // that runs it. The tests keep that order: the printer belongs to the fixture and each queue is
  // local to a test body.
  JobExecutor executor() {
    return [this](const std::vector<CommandEntry>&, JobProgress& progress) -> std::optional<Reason> {
      for (long i = 1; i <= progress.labelCount(); ++i) {
        std::unique_lock lock(mu_);
        // A stop does not signal allowed_, so each wait lasts at most 50 ms before Stopping() is
        // asked again. After 200 waits, about 10 seconds, the job ends with a reason instead of
        // hanging the test. Stopping is asked just while no step is left, so a step already
        // allowed is still used.
        for (int wait = 0; steps_ == 0; ++wait) {
          if (progress.Stopping()) return std::nullopt;
          if (wait == 200) return Reason{"other", "test timed out", {}};
          allowed_.wait_for(lock, 50ms);
        }
        // The step is spent before the label's state is read, so a label that is LeftOut costs one
        // too.
        --steps_;
        lock.unlock();
        const LabelRecord label = progress.Label(i);
        if (label.state == LabelState::LeftOut) continue;
        EXPECT_TRUE(progress.Report(LabelEvent::Sent(i, label.epc)));
        EXPECT_TRUE(progress.Report(
            LabelEvent::Printed(i, label.epc.empty() ? std::nullopt : std::optional(TagResult::Written))));
      }
      return std::nullopt;
    };
  }
  // Steps add up, so those allowed before the executor waits are not lost, and what one job leaves
  // over serves the next.
  void Allow(int labels) {
    {
      std::lock_guard lock(mu_);
      steps_ += labels;
    }
    allowed_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable allowed_;
  // Labels that may still be printed; read and changed under mu_, as the test and the executor run
  // on different threads.
  int steps_ = 0;
};

// Indexes begin at 1, as the executor's loop expects, and label 1 gets the code AAAA1001. Codes
// differ within a job but repeat from one job to the next.
std::vector<LabelRecord> Labels(int count) {
  std::vector<LabelRecord> labels;
  for (int i = 1; i <= count; ++i) {
    LabelRecord label;
    label.index = i;
    label.epc = "AAAA" + std::to_string(1000 + i);
    labels.push_back(label);
  }
  return labels;
}

struct QueueTest : ::testing::Test {
  QueueTest() : store(std::move(*JobStore::Open(folder.db()))) {}
  // The command list is empty because the stepped printer works from the labels alone. A refused
  // job gives the id 0 and fails the test.
  long Submit(JobQueue& queue, int labels) {
    auto taken = queue.Submit({}, Labels(labels));
    EXPECT_TRUE(std::holds_alternative<JobRecord>(taken));
    return std::holds_alternative<JobRecord>(taken) ? std::get<JobRecord>(taken).id : 0;
  }
  // Waits until job `id` is in `state` (bounded).
  JobRecord Until(JobQueue& queue, long id, JobState state) {
    JobRecord job = **queue.Get(id);
    // Passing the version last seen means a change made between two calls is not missed. A state
    // that comes and goes between two reads can be, so the tests wait for Printing while the
    // executor is held back.
    for (int i = 0; i < 100 && job.state != state; ++i) job = **queue.WaitForChange(id, job.version, 100ms);
    EXPECT_EQ(job.state, state);
    return job;
  }
  // Declared before store, so it exists when the store opens its database there and is removed
  // after the store is gone.
  TempFolder folder;
  std::unique_ptr<JobStore> store;
  SteppedPrinter printer;
};

TEST_F(QueueTest, ASecondJobWaitsForTheFirstAndBothEndDone) {
  JobQueue queue(*store, printer.executor());
  const long first = Submit(queue, 2), second = Submit(queue, 1);
  Until(queue, first, JobState::Printing);
  EXPECT_EQ((**queue.Get(second)).state, JobState::Waiting);
  // Two steps for the first job and one for the second. As jobs run in order, the second being
  // Done means the first has ended too.
  printer.Allow(3);
  const JobRecord done = Until(queue, second, JobState::Done);
  EXPECT_EQ(Count(done).tagsWritten, 1);
  const JobRecord stored = **store->Load(first);  // finished jobs are read from the database
  EXPECT_EQ(stored.state, JobState::Done);
  EXPECT_EQ(Count(stored).printed, 2);
}

TEST_F(QueueTest, AFullQueueIsRefusedAtOnce) {
  JobQueue queue(*store, printer.executor(), 1);
  const long printing = Submit(queue, 1);
  // The limit of 1 counts waiting jobs, not the one being printed. The first job must have left
  // the waiting place before the second can take it; the third then finds it full.
  Until(queue, printing, JobState::Printing);
  Submit(queue, 1);
  auto refused = queue.Submit({}, Labels(1));
  ASSERT_TRUE(std::holds_alternative<Refusal>(refused));
  EXPECT_EQ(std::get<Refusal>(refused).code, "queue-full");
  printer.Allow(2);
}

TEST_F(QueueTest, CancellingStopsAfterTheLabelBeingPrintedAndDropsAWaitingJob) {
  JobQueue queue(*store, printer.executor());
  const long first = Submit(queue, 4), second = Submit(queue, 2);
  Until(queue, first, JobState::Printing);
  printer.Allow(1);
  JobRecord job = **queue.Get(first);
  while (Count(job).printed < 1) job = **queue.WaitForChange(first, job.version, 1s);
  // A waiting job has no executor to wait for, so Cancel already returns it as Cancelled. The
  // first job is running and gets there later, which is why Until is used for it below.
  const JobRecord dropped = **queue.Cancel(second);
  EXPECT_EQ(dropped.state, JobState::Cancelled);
  EXPECT_EQ(dropped.labels[0].state, LabelState::NotPrinted);
  ASSERT_TRUE(*queue.Cancel(first));
  printer.Allow(1);  // the label being printed
  const JobRecord cancelled = Until(queue, first, JobState::Cancelled);
  std::vector<LabelState> states;
  for (const auto& label : cancelled.labels) states.push_back(label.state);
  EXPECT_EQ(states,
            (std::vector{LabelState::Printed, LabelState::Printed, LabelState::NotPrinted, LabelState::NotPrinted}));
  EXPECT_EQ((**store->Load(second)).state, JobState::Cancelled);
  // A finished job is left as it is.
  EXPECT_EQ((**queue.Cancel(first)).version, cancelled.version);
}

TEST_F(QueueTest, ACancelledJobWhosePrinterFallsSilentEndsCancelledWithTheStopKept) {
  // The printer takes label 1 and then answers nothing: the executor gives up once cancelled.
  JobQueue queue(*store, [](const std::vector<CommandEntry>&, JobProgress& progress) -> std::optional<Reason> {
    EXPECT_TRUE(progress.Report(LabelEvent::Sent(1, progress.Label(1).epc)));
    for (int wait = 0; !progress.Stopping(); ++wait) {
      if (wait == 200) return Reason{"other", "test timed out", {}};
      std::this_thread::sleep_for(10ms);
    }
    // A reason would otherwise mean the job stopped by itself. After a cancel the state must be
    // Cancelled with this reason kept, and label 1, sent but never confirmed, must have its tag
    // Unverified.
    return Reason{"no-status", "printer did not answer", std::nullopt};
  });
  const long id = Submit(queue, 3);
  JobRecord job = **queue.Get(id);
  while (Count(job).sent < 1) job = **queue.WaitForChange(id, job.version, 1s);
  ASSERT_TRUE(*queue.Cancel(id));
  const JobRecord cancelled = Until(queue, id, JobState::Cancelled);
  ASSERT_TRUE(cancelled.reason);
  EXPECT_EQ(cancelled.reason->code, "no-status");
  EXPECT_EQ(cancelled.labels[0].tag, TagResult::Unverified);
  EXPECT_EQ(cancelled.labels[1].state, LabelState::NotPrinted);
  EXPECT_EQ(cancelled.labels[1].reason, "cancelled before it was sent");
}

TEST_F(QueueTest, TheExecutorKnowsTheJobByItsRecordNumber) {
  // Atomic because the executor writes it on another thread, and declared before the queue so that
  // it outlives it.
  std::atomic<long> seen = -1;
  JobQueue queue(*store, [&seen](const std::vector<CommandEntry>&, JobProgress& progress) -> std::optional<Reason> {
    seen = progress.jobId();
    return std::nullopt;
  });
  const long first = Submit(queue, 1);
  Until(queue, first, JobState::Done);
  const long second = Submit(queue, 1);
  Until(queue, second, JobState::Done);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(seen.load(), second);
}

TEST_F(QueueTest, WaitingForAChangeReturnsOnTheChangeOrAtTheEndOfTheWait) {
  JobQueue queue(*store, printer.executor());
  const long id = Submit(queue, 1);
  const JobRecord printing = Until(queue, id, JobState::Printing);
  const auto started = std::chrono::steady_clock::now();
  // The printer has no step, so nothing changes and the call must last the full 200 ms, then
  // return the same record.
  const JobRecord same = **queue.WaitForChange(id, printing.version, 200ms);
  EXPECT_EQ(same.version, printing.version);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  printer.Allow(1);
  const JobRecord changed = **queue.WaitForChange(id, printing.version, 5s);
  EXPECT_GT(changed.version, printing.version);
  // For an unknown id the call itself succeeds and the record inside is empty.
  EXPECT_FALSE(*queue.WaitForChange(id + 50, 1, 10ms));
}

TEST_F(QueueTest, AWatchHearsTheNextChangeOnceAndNothingAfterUnwatch) {
  JobQueue queue(*store, printer.executor());
  const long id = Submit(queue, 3);
  const JobRecord printing = Until(queue, id, JobState::Printing);
  // A ticket of 0 means that no watch was set. Here the given version is already behind the job's,
  // so the caller should read the record instead of waiting.
  EXPECT_EQ(queue.Watch(id, printing.version - 1, [] {}), 0) << "already changed: nothing to wait for";
  EXPECT_EQ(queue.Watch(id + 50, 1, [] {}), 0) << "no such job";
  std::atomic<int> heard{0}, unwatchedHeard{0};
  const long ticket = queue.Watch(id, printing.version, [&] { ++heard; });
  const long dropped = queue.Watch(id, printing.version, [&] { ++unwatchedHeard; });
  ASSERT_NE(ticket, 0);
  ASSERT_NE(dropped, 0);
  queue.Unwatch(id, dropped);
  printer.Allow(1);
  JobRecord job = printing;
  while (job.version == printing.version) job = **queue.WaitForChange(id, job.version, 5s);
  // These two labels bring more changes after the one that fired the watch; heard must still be 1
  // once the job is Done.
  printer.Allow(2);
  Until(queue, id, JobState::Done);
  EXPECT_EQ(heard, 1) << "once, for the first change";
  EXPECT_EQ(unwatchedHeard, 0);
  queue.Unwatch(id, ticket);  // after it fired: nothing left to drop
}

TEST_F(QueueTest, EndingTheServiceInterruptsThePrintingAndTheWaitingJobs) {
  long first = 0, second = 0;
  {
    JobQueue queue(*store, printer.executor());
    first = Submit(queue, 3);
    second = Submit(queue, 1);
    Until(queue, first, JobState::Printing);
    printer.Allow(1);
    JobRecord job = **queue.Get(first);
    while (Count(job).printed < 1) job = **queue.WaitForChange(first, job.version, 1s);
  }
  const JobRecord interrupted = **store->Load(first);
  EXPECT_EQ(interrupted.state, JobState::Interrupted);
  ASSERT_TRUE(interrupted.reason);
  EXPECT_EQ(interrupted.reason->code, "shutdown");
  // One label was confirmed before the end, so the reason names label 1 as the last one printed.
  EXPECT_EQ(interrupted.reason->afterLabel, 1);
  EXPECT_EQ((**store->Load(second)).state, JobState::Interrupted);
}

TEST_F(QueueTest, AJobThatMarksItsOwnLabelsOnTheStopIsStillInterrupted) {
  long id = 0;
  {
    std::atomic<bool> started = false;
    JobQueue queue(*store,
                   [&started](const std::vector<CommandEntry>&, JobProgress& progress) -> std::optional<Reason> {
                     started = true;
                     for (int i = 0; i < 200 && !progress.ShuttingDown(); ++i) std::this_thread::sleep_for(10ms);
                     for (long i = 1; i <= progress.labelCount(); ++i) {
                       // The executor gives each label its final state before it returns. The job
                       // must still end Interrupted, not Done, though no label is left for the
                       // queue to mark.
                       EXPECT_TRUE(progress.Report(LabelEvent::NotPrinted(i, "the print service is stopping")));
                     }
                     return Reason{std::string(reason::kShutdown), "the print service is stopping", std::nullopt};
                   });
    id = Submit(queue, 2);
    Until(queue, id, JobState::Printing);
    // The state Printing does not show that the executor has been entered, so the test waits for
    // its flag before the queue is destroyed.
    for (int i = 0; i < 200 && !started; ++i) std::this_thread::sleep_for(10ms);
  }
  const JobRecord job = **store->Load(id);
  EXPECT_EQ(job.state, JobState::Interrupted);
  ASSERT_TRUE(job.reason);
  EXPECT_EQ(job.reason->code, "shutdown");
}

}  // namespace
}  // namespace korvane::print
