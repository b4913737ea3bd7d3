#pragma once
// The jobs and their labels in an SQLite database (WAL), so that what was printed outlives the
// service: one transaction per change of a label, a schema version that later versions migrate
// from, jobs left unfinished by a killed service marked interrupted at start, and old jobs pruned.

#include "base/result.h"
#include "core/job_record.h"
#include "core/sqlite.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvane::print {

// The schema this code reads and writes (PRAGMA user_version).
inline constexpr int kJobSchemaVersion = 1;

// How long finished jobs are kept: past either bound the oldest go first.
struct Retention {
  std::chrono::hours age{24 * 365};
  long labels = 1'000'000;  // labels of all jobs together
};

// When a code was last written (or, when it never was, last sent with a tag write), and by which
// job; uses are ordered by job and label, never by the clock.
struct EpcUse {
  long job = 0;
  std::string at;  // ISO 8601 UTC
  TagResult tag = TagResult::Unverified;
  // A use after the last written one that came out VOID: the code was sent again and the tag
  // holds whatever the written use put there.
  struct Later {
    long job = 0;
    std::string at;
  };
  std::optional<Later> laterVoid;
};

class JobStore {
 public:
  // Opens or creates the database and brings its schema up to date; a database of a newer
  // schema is refused, never changed.
  static Result<std::unique_ptr<JobStore>> Open(const std::filesystem::path& file, Retention retention = {});

  // Stores a new job and its labels at once; gives its id.
  Result<long> Create(const JobRecord& job);
  // Whether the last failed write found the disk (or the process's file size limit) full.
  bool lastFailureFull() const;
  // One label's change and the job's version, in one transaction.
  Status SaveLabel(const JobRecord& job, const LabelRecord& label);
  // The job's state, reason and version, with every label given (in the same transaction).
  Status SaveJob(const JobRecord& job, const std::vector<const LabelRecord*>& labels = {});
  Result<std::optional<JobRecord>> Load(long id);
  // Codes upper-cased; only those written or sent with a tag write appear.
  Result<std::map<std::string, EpcUse>> LastWritten(const std::vector<std::string>& epcs);
  // Moves what the write-ahead log holds into the main file (after each job). A log file that
  // lost its name (deleted while open, so that a kill would lose every record in it) is noticed
  // here and at every change: the records are moved into the main file and a new log is begun.
  Status Checkpoint();
  // Jobs left waiting or printing by a service that did not end them: interrupted after their
  // last confirmed label, their unsent labels not printed. Gives how many.
  Result<long> MarkInterrupted(TimePoint now);
  // Drops finished jobs past the retention and logs them; gives how many. Jobs are dropped by
  // age only while the clock looks right: never when `now` is earlier than the newest record's
  // time or when even the newest record would be past the retention (a clock set far ahead).
  Result<long> Prune(TimePoint now);
  const std::filesystem::path& path() const { return file_; }

 private:
  JobStore(std::unique_ptr<Database> db, std::filesystem::path file, Retention retention)
      : db_(std::move(db)), file_(std::move(file)), retention_(retention) {}
  Status Migrate();
  Status WriteLabel(long job, const LabelRecord& label);
  Status WriteJob(const JobRecord& job);
  // Notices a log file without a name and saves its records into the main file; mu_ held.
  void KeepLostLog();

  std::mutex mu_;  // one connection, used by the printing job and the requests alike
  std::unique_ptr<Database> db_;
  std::filesystem::path file_;
  Retention retention_;
  bool lastFull_ = false;
};

// The folder a service keeps its state in: $XDG_STATE_HOME/korvane, else ~/.local/state/korvane.
Result<std::filesystem::path> StateFolder();

}  // namespace korvane::print
