// The job database: what is stored comes back whole, survives reopening, is marked interrupted
// when a service left it unfinished, answers which codes were written, is pruned, and a full disk
// refuses a new job without losing the old ones.

#include "core/job_store.h"
#include "core/tests/temp_folder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace korvane::print {
namespace {

using std::chrono::hours;
using testing::TempFolder;

LabelRecord Label(long index, std::string epc, LabelState state = LabelState::Pending,
                  std::optional<TagResult> tag = std::nullopt, long voidTries = 0) {
  LabelRecord label;
  label.index = index;
  label.epc = std::move(epc);
  label.state = state;
  label.tag = tag;
  label.voidTries = voidTries;
  return label;
}

JobRecord Job(std::vector<LabelRecord> labels, JobState state = JobState::Waiting, TimePoint at = {}) {
  JobRecord job;
  job.state = state;
  job.submitted = job.updated = at == TimePoint{} ? std::chrono::system_clock::now() : at;
  job.labels = std::move(labels);
  return job;
}

std::unique_ptr<JobStore> OpenStore(const TempFolder& folder, Retention retention = {}) {
  auto store = JobStore::Open(folder.db(), retention);
  EXPECT_TRUE(store) << (store ? "" : store.error());
  return store ? std::move(*store) : nullptr;
}

TEST(JobStore, AJobAndItsLabelChangesComeBackAfterReopening) {
  TempFolder folder;
  long id = 0;
  {
    auto store = OpenStore(folder);
    JobRecord job = Job({Label(1, "E2801160600002084A5C1234"), Label(2, "3034257BF7194E4000001A85"), Label(3, "")});
    auto created = store->Create(job);
    ASSERT_TRUE(created) << created.error();
    id = job.id = *created;
    job.state = JobState::Stopped;
    job.version = 5;
    job.reason = Reason{"paper-out", "printer reports paper out", 1};
    LabelRecord printed = Label(1, job.labels[0].epc, LabelState::Printed, TagResult::Written, 2);
    printed.at = job.submitted;
    ASSERT_TRUE(store->SaveLabel(job, printed));
    LabelRecord left = Label(3, "", LabelState::NotPrinted);
    left.reason = "not sent: printer reports paper out";
    ASSERT_TRUE(store->SaveJob(job, {&left}));
  }
  auto store = OpenStore(folder);
  auto loaded = store->Load(id);
  ASSERT_TRUE(loaded && *loaded);
  const JobRecord& job = **loaded;
  EXPECT_EQ(job.state, JobState::Stopped);
  EXPECT_EQ(job.version, 5);
  ASSERT_TRUE(job.reason);
  EXPECT_EQ(job.reason->code, "paper-out");
  EXPECT_EQ(job.reason->afterLabel, 1);
  ASSERT_EQ(job.labels.size(), 3u);
  EXPECT_EQ(job.labels[0].state, LabelState::Printed);
  EXPECT_EQ(job.labels[0].tag, TagResult::Written);
  EXPECT_EQ(job.labels[0].voidTries, 2);
  EXPECT_EQ(job.labels[1].state, LabelState::Pending);
  EXPECT_EQ(job.labels[1].epc, "3034257BF7194E4000001A85");
  EXPECT_EQ(job.labels[2].state, LabelState::NotPrinted);
  EXPECT_EQ(job.labels[2].reason, "not sent: printer reports paper out");
  EXPECT_EQ(IsoTime(job.submitted).size(), 24u);
  auto missing = store->Load(id + 100);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(JobStore, ADatabaseOfANewerSchemaIsRefusedUnchanged) {
  TempFolder folder;
  { auto store = OpenStore(folder); }
  {
    auto db = Database::Open(folder.db());
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->Execute("PRAGMA user_version = " + std::to_string(kJobSchemaVersion + 1)));
  }
  auto refused = JobStore::Open(folder.db());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("schema version " + std::to_string(kJobSchemaVersion + 1)), std::string::npos);
}

TEST(JobStore, UnfinishedJobsAreInterruptedAfterTheirLastConfirmedLabel) {
  TempFolder folder;
  auto store = OpenStore(folder);
  struct Case {
    JobState state;
    std::vector<LabelRecord> labels;
    JobState after;
    std::optional<long> afterLabel;
  };
  const std::vector<Case> cases = {
      {JobState::Printing,
       {Label(1, "A1", LabelState::Printed), Label(2, "A2", LabelState::Printed), Label(3, "A3", LabelState::Sent),
        Label(4, "A4")},
       JobState::Interrupted,
       2},
      {JobState::Waiting, {Label(1, "B1"), Label(2, "B2")}, JobState::Interrupted, std::nullopt},
      {JobState::Done, {Label(1, "C1", LabelState::Printed)}, JobState::Done, std::nullopt},
  };
  std::vector<long> ids;
  for (const auto& c : cases) {
    auto id = store->Create(Job(c.labels, c.state));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  auto marked = store->MarkInterrupted(std::chrono::system_clock::now());
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_EQ(*marked, 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto job = store->Load(ids[i]);
    ASSERT_TRUE(job && *job);
    EXPECT_EQ((*job)->state, cases[i].after) << i;
    if (cases[i].after != JobState::Interrupted) continue;
    ASSERT_TRUE((*job)->reason);
    EXPECT_EQ((*job)->reason->code, "shutdown");
    EXPECT_EQ((*job)->reason->afterLabel, cases[i].afterLabel) << i;
    for (std::size_t l = 0; l < cases[i].labels.size(); ++l) {
      const LabelState was = cases[i].labels[l].state;
      EXPECT_EQ((*job)->labels[l].state, was == LabelState::Pending ? LabelState::NotPrinted : was) << i << "/" << l;
    }
  }
}

TEST(JobStore, TheLastWriteOfEachCodeIsFoundWhateverItsCase) {
  TempFolder folder;
  auto store = OpenStore(folder);
  const auto day = std::chrono::system_clock::now();
  auto first = Job({Label(1, "aaaa1111", LabelState::Printed, TagResult::Written),
                    Label(2, "BBBB2222", LabelState::Printed, TagResult::Void, 3), Label(3, "CCCC3333")},
                   JobState::Done);
  first.labels[0].at = first.labels[1].at = day;
  auto firstId = store->Create(first);
  auto second =
      Job({Label(1, "AAAA1111", LabelState::Sent), Label(2, "DDDD4444", LabelState::LeftOut)}, JobState::Stopped);
  second.labels[0].at = day + hours(1);
  auto secondId = store->Create(second);
  ASSERT_TRUE(firstId && secondId);

  auto found = store->LastWritten({"AAAA1111", "bbbb2222", "CCCC3333", "DDDD4444", "EEEE5555"});
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 2u);
  // Written in the first job; sent again in the second and never answered for. The written use is
  // the one that tells what the tag holds.
  EXPECT_EQ(found->at("AAAA1111").job, *firstId);
  EXPECT_EQ(found->at("AAAA1111").tag, TagResult::Written);
  EXPECT_FALSE(found->at("AAAA1111").laterVoid);
  EXPECT_EQ(found->at("BBBB2222").job, *firstId);
  EXPECT_EQ(found->at("BBBB2222").tag, TagResult::Void);
  EXPECT_EQ(found->at("BBBB2222").at, IsoTime(day));
}

// Which use of a code is answered goes by the order of jobs and labels, not by their clock times:
// a clock set back must not hide a write, and a use that came out VOID after a write is named
// beside it rather than answered in its place.
TEST(JobStore, TheLastWrittenUseIsFoundByJobOrderAndALaterVoidIsNamed) {
  TempFolder folder;
  auto store = OpenStore(folder);
  const auto day = std::chrono::system_clock::now();
  struct Use {
    std::string epc;
    std::optional<TagResult> tag;
    TimePoint at;
  };
  // In job order; the second job's clock was set back a day.
  const std::vector<std::vector<Use>> jobs = {
      {{"AAAA1111", TagResult::Written, day}, {"BBBB2222", TagResult::Void, day}},
      {{"AAAA1111", TagResult::Void, day - hours(24)}, {"BBBB2222", TagResult::Written, day - hours(24)}},
      {{"CCCC3333", TagResult::Written, day - hours(24)}, {"CCCC3333", TagResult::Written, day - hours(25)}},
  };
  std::vector<long> ids;
  for (const auto& uses : jobs) {
    std::vector<LabelRecord> labels;
    for (const auto& use : uses) {
      labels.push_back(Label(long(labels.size()) + 1, use.epc, LabelState::Printed, use.tag));
      labels.back().at = use.at;
    }
    auto id = store->Create(Job(labels, JobState::Done));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  auto found = store->LastWritten({"AAAA1111", "BBBB2222", "CCCC3333"});
  ASSERT_TRUE(found) << found.error();
  struct Expected {
    const char* epc;
    long job;
    std::optional<long> laterVoid;
  };
  for (const Expected& e : {Expected{"AAAA1111", ids[0], ids[1]}, Expected{"BBBB2222", ids[1], std::nullopt},
                            Expected{"CCCC3333", ids[2], std::nullopt}}) {
    const EpcUse& use = found->at(e.epc);
    EXPECT_EQ(use.job, e.job) << e.epc;
    EXPECT_EQ(use.tag, TagResult::Written) << e.epc;
    EXPECT_EQ(use.laterVoid ? std::optional(use.laterVoid->job) : std::nullopt, e.laterVoid) << e.epc;
  }
  EXPECT_EQ(found->at("CCCC3333").at, IsoTime(day - hours(25))) << "the later label of the same job";
}

// A clock far ahead of the records (or behind the newest) prunes nothing by age; the label bound
// still holds.
TEST(JobStore, PruningByAgeWaitsForAClockThatLooksRight) {
  TempFolder folder;
  auto store = OpenStore(folder, Retention{hours(24), 100});
  const auto now = std::chrono::system_clock::now();
  std::vector<long> ids;
  for (const auto at : {now - hours(48), now - hours(2)}) {
    auto id = store->Create(Job({Label(1, "AB01")}, JobState::Done, at));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  for (const auto clock : {now + hours(24 * 400), now - hours(24 * 30)}) {
    auto pruned = store->Prune(clock);
    ASSERT_TRUE(pruned) << pruned.error();
    EXPECT_EQ(*pruned, 0);
  }
  auto pruned = store->Prune(now);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 1);
  EXPECT_FALSE(store->Load(ids[0]).value().has_value()) << "past the retention";
  EXPECT_TRUE(store->Load(ids[1]).value().has_value());
}

// A write-ahead log deleted while the store has it open: the store notices at its next change,
// keeps the records in the main file and begins a new log, so a kill loses nothing.
TEST(JobStore, AWriteAheadLogDeletedWhileInUseIsNoticedAndItsRecordsKept) {
  TempFolder folder;
  long id = 0;
  {
    auto store = OpenStore(folder);
    JobRecord job = Job({Label(1, "AAAA1111"), Label(2, "BBBB2222")});
    auto created = store->Create(job);
    ASSERT_TRUE(created);
    id = job.id = *created;
    const std::filesystem::path wal = folder.db().string() + "-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    std::filesystem::remove(wal);
    LabelRecord sent = Label(1, "AAAA1111", LabelState::Sent);
    ASSERT_TRUE(store->SaveLabel(job, sent));
    EXPECT_TRUE(std::filesystem::exists(wal)) << "a new log";
    // The service is killed: its connection never closes cleanly. A copy of the main file and the
    // log under their names is what a new start finds.
    const std::filesystem::path copy = folder.db().parent_path() / "copy.db";
    std::filesystem::copy_file(folder.db(), copy);
    if (std::filesystem::exists(wal)) std::filesystem::copy_file(wal, copy.string() + "-wal");
    auto reopened = JobStore::Open(copy);
    ASSERT_TRUE(reopened) << reopened.error();
    auto loaded = (*reopened)->Load(id);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ((*loaded)->labels.at(0).state, LabelState::Sent);
  }
}

TEST(JobStore, FinishedJobsPastTheRetentionArePrunedOldestFirst) {
  TempFolder folder;
  auto store = OpenStore(folder, Retention{hours(24), 5});
  const auto now = std::chrono::system_clock::now();
  struct Case {
    JobState state;
    TimePoint updated;
    int labels;
    bool kept;
  };
  const std::vector<Case> cases = {
      {JobState::Done, now - hours(48), 1, false},     // too old
      {JobState::Printing, now - hours(48), 2, true},  // unfinished: never pruned
      {JobState::Done, now - hours(2), 3, false},      // past the label bound with the newer ones
      {JobState::Stopped, now - hours(1), 2, true},   {JobState::Done, now, 3, true},
  };
  std::vector<long> ids;
  for (const auto& c : cases) {
    std::vector<LabelRecord> labels;
    for (int i = 1; i <= c.labels; ++i) labels.push_back(Label(i, "AB" + std::to_string(i)));
    auto id = store->Create(Job(labels, c.state, c.updated));
    ASSERT_TRUE(id);
    ids.push_back(*id);
  }
  auto pruned = store->Prune(now);
  ASSERT_TRUE(pruned) << pruned.error();
  EXPECT_EQ(*pruned, 2);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    auto job = store->Load(ids[i]);
    ASSERT_TRUE(job);
    EXPECT_EQ(bool(*job), cases[i].kept) << i;
  }
}

TEST(JobStore, AFullDiskRefusesANewJobAndKeepsTheOldOnes) {
  TempFolder folder;
  auto store = OpenStore(folder);
  auto kept = store->Create(Job({Label(1, "AAAA1111", LabelState::Printed, TagResult::Written)}, JobState::Done));
  ASSERT_TRUE(kept);

  // A full disk as far as this process can tell: no file may grow past what it is now.
  std::vector<LabelRecord> many;
  for (int i = 1; i <= 5000; ++i) many.push_back(Label(i, "E2801160600002084A5C" + std::to_string(1000 + i)));
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto refused = store->Create(Job(many));
  const bool full = store->lastFailureFull();
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  ASSERT_FALSE(refused);
  EXPECT_TRUE(full) << refused.error();
  auto old = store->Load(*kept);
  ASSERT_TRUE(old && *old);
  EXPECT_EQ((*old)->labels.at(0).tag, TagResult::Written);
  // With room again, jobs are taken.
  EXPECT_TRUE(store->Create(Job(many)));
}

}  // namespace
}  // namespace korvane::print
