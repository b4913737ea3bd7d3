// The job store's SQL: its schema, one transaction per change, the look-up of codes written
// before, marking interrupted jobs, pruning and keeping the write-ahead log.
#include "core/job_store.h"

#include "log/logger.h"

#include <cstdlib>

namespace korvane::print {
namespace {

// Each entry brings the schema from its position's version to the next.
constexpr const char* kMigrations[] = {
    R"sql(
CREATE TABLE jobs (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  state TEXT NOT NULL,
  reason_code TEXT,
  reason_text TEXT,
  after_label INTEGER,
  submitted TEXT NOT NULL,
  updated TEXT NOT NULL,
  version INTEGER NOT NULL,
  label_count INTEGER NOT NULL
);
CREATE INDEX jobs_unfinished ON jobs(state) WHERE state IN ('waiting', 'printing');
CREATE TABLE labels (
  job INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
  idx INTEGER NOT NULL,
  epc TEXT NOT NULL,
  state TEXT NOT NULL,
  tag TEXT,
  void_tries INTEGER NOT NULL DEFAULT 0,
  reason TEXT,
  at TEXT,
  PRIMARY KEY (job, idx)
) WITHOUT ROWID;
CREATE INDEX labels_by_epc ON labels(upper(epc), at) WHERE epc <> '';
)sql"};
constexpr int kMigrationCount = int(sizeof kMigrations / sizeof kMigrations[0]);
// A new migration needs kJobSchemaVersion raised with it, since Migrate uses that number as the
// bound when it indexes the array.
static_assert(kMigrationCount == kJobSchemaVersion);

// No tag result is stored as NULL, which LastWritten tells apart from a result by testing the
// column.
std::optional<std::string> TagName(const std::optional<TagResult>& tag) {
  if (!tag) return std::nullopt;
  return std::string(Name(*tag));
}

std::optional<std::string> TimeText(const std::optional<TimePoint>& time) {
  if (!time) return std::nullopt;
  return IsoTime(*time);
}

// Changes ASCII letters only, as SQLite's built-in upper() does, so a key made here equals the
// upper(epc) that the queries and the index compute.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

}  // namespace

Result<std::unique_ptr<JobStore>> JobStore::Open(const std::filesystem::path& file, Retention retention) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) return Fail("cannot create the folder " + file.parent_path().string() + ": " + ec.message());
  auto db = Database::Open(file);
  if (!db) return Fail(db.error());
  // The constructor is private, so std::make_unique cannot reach it and the pointer is built by
  // hand.
  std::unique_ptr<JobStore> store(new JobStore(std::move(*db), file, retention));
  // WAL: readers never wait for the printing job's writes; NORMAL: a commit survives the
  // service being killed (only a power cut may lose the last ones).
  if (Status set = store->db_->Execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
      !set)
    return Fail(set.error());
  if (Status migrated = store->Migrate(); !migrated) return Fail(migrated.error());
  return store;
}

// A new database has user_version 0, so it starts at kMigrations[0] and ends at version 1. Each
// step commits its schema change together with the new number: if a step fails, the file stays at
// the last version fully reached, and the next Open carries on from there.
Status JobStore::Migrate() {
  auto version = db_->Prepare("PRAGMA user_version");
  if (!version) return Fail(version.error());
  auto row = version->Step();
  if (!row) return Fail(row.error());
  const int found = int(version->Integer(0));
  if (found > kJobSchemaVersion)
    return Fail("the job database " + file_.string() + " has schema version " + std::to_string(found) +
                "; this program reads up to " + std::to_string(kJobSchemaVersion) + " (a newer version made it)");
  for (int from = found; from < kJobSchemaVersion; ++from) {
    auto transaction = Transaction::Begin(*db_);
    if (!transaction) return Fail(transaction.error());
    if (Status ran = db_->Execute(kMigrations[from]); !ran) return ran;
    if (Status set = db_->Execute("PRAGMA user_version = " + std::to_string(from + 1)); !set) return set;
    if (Status committed = transaction->Commit(); !committed) return committed;
  }
  return {};
}

// Tells about the latest Create or SaveJob, which both clear the flag on entry; failures in the
// other methods do not set it.
bool JobStore::lastFailureFull() const { return lastFull_; }

Result<long> JobStore::Create(const JobRecord& job) {
  std::lock_guard lock(mu_);
  lastFull_ = false;
  // The argument of a return is evaluated before the locals are destroyed, so the connection's
  // last failure is read before the transaction object is cleaned up.
  auto fail = [this](const std::string& why) -> Failure {
    lastFull_ = db_->LastFailureWasFull();
    return Fail(why);
  };
  auto transaction = Transaction::Begin(*db_);
  if (!transaction) return fail(transaction.error());
  auto insert = db_->Prepare(
      "INSERT INTO jobs (state, reason_code, reason_text, after_label, submitted, updated, version, label_count) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!insert) return fail(insert.error());
  // The id in the record is not used, as the database assigns one. A job without a reason gets
  // NULL in all three reason columns. The number of labels is stored with the job so that Prune
  // can add up sizes without reading the labels table.
  insert->Bind(1, Name(job.state))
      .Bind(2, job.reason ? std::optional(job.reason->code) : std::nullopt)
      .Bind(3, job.reason ? std::optional(job.reason->text) : std::nullopt)
      .Bind(4, job.reason ? job.reason->afterLabel : std::nullopt)
      .Bind(5, IsoTime(job.submitted))
      .Bind(6, IsoTime(job.updated))
      .Bind(7, job.version)
      .Bind(8, std::int64_t(job.labels.size()));
  if (Status ran = insert->Run(); !ran) return fail(ran.error());
  // Belongs to the job row just inserted, as mu_ keeps other inserts on this connection out.
  // AUTOINCREMENT never gives the id of a pruned job again, so a higher id always means a later
  // job, which the ordering in LastWritten relies on.
  const long id = long(sqlite3_last_insert_rowid(db_->handle()));
  for (const auto& label : job.labels)
    if (Status written = WriteLabel(id, label); !written) return fail(written.error());
  // Every failure above returns before this point, so a job is never committed with only some of
  // its labels.
  if (Status committed = transaction->Commit(); !committed) return fail(committed.error());
  return id;
}

// The key is job and index, so the same statement stores a new label and replaces an old one. It
// writes every column: the caller must pass the whole label, not only what changed. It takes no
// lock and begins no transaction; Create and SaveJob do both.
Status JobStore::WriteLabel(long job, const LabelRecord& label) {
  auto upsert = db_->Prepare(
      "INSERT OR REPLACE INTO labels (job, idx, epc, state, tag, void_tries, reason, at) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
  if (!upsert) return Fail(upsert.error());
  upsert->Bind(1, job)
      .Bind(2, label.index)
      .Bind(3, label.epc)
      .Bind(4, Name(label.state))
      .Bind(5, TagName(label.tag))
      .Bind(6, label.voidTries)
      .Bind(7, label.reason)
      .Bind(8, TimeText(label.at));
  return upsert->Run();
}

// Leaves submitted and label_count as Create stored them. A job that no longer has a reason has
// its old reason columns set back to NULL. Like WriteLabel, it relies on the caller's lock and
// transaction.
Status JobStore::WriteJob(const JobRecord& job) {
  auto update = db_->Prepare(
      "UPDATE jobs SET state = ?, reason_code = ?, reason_text = ?, after_label = ?, updated = ?, version = ? "
      "WHERE id = ?");
  if (!update) return Fail(update.error());
  update->Bind(1, Name(job.state))
      .Bind(2, job.reason ? std::optional(job.reason->code) : std::nullopt)
      .Bind(3, job.reason ? std::optional(job.reason->text) : std::nullopt)
      .Bind(4, job.reason ? job.reason->afterLabel : std::nullopt)
      .Bind(5, IsoTime(job.updated))
      .Bind(6, job.version)
      .Bind(7, job.id);
  return update->Run();
}

Status JobStore::SaveLabel(const JobRecord& job, const LabelRecord& label) { return SaveJob(job, {&label}); }

Status JobStore::SaveJob(const JobRecord& job, const std::vector<const LabelRecord*>& labels) {
  std::lock_guard lock(mu_);
  // Must come before the transaction begins, because SQLite cannot leave or enter WAL mode inside
  // one.
  KeepLostLog();
  lastFull_ = false;
  auto fail = [this](const std::string& why) -> Status {
    lastFull_ = db_->LastFailureWasFull();
    return Fail(why);
  };
  auto transaction = Transaction::Begin(*db_);
  if (!transaction) return fail(transaction.error());
  // Labels and job commit together, so a reader never finds a new job version without the label
  // changes that belong to it. The pointers must not be null.
  for (const LabelRecord* label : labels)
    if (Status written = WriteLabel(job.id, *label); !written) return fail(written.error());
  if (Status written = WriteJob(job); !written) return fail(written.error());
  if (Status committed = transaction->Commit(); !committed) return fail(committed.error());
  return {};
}

// An unknown id is not an error: it gives a successful result holding an empty optional. The lock
// is held over both queries, so the job and its labels come from the same moment.
Result<std::optional<JobRecord>> JobStore::Load(long id) {
  std::lock_guard lock(mu_);
  auto job = db_->Prepare(
      "SELECT state, reason_code, reason_text, after_label, submitted, updated, version FROM jobs WHERE id = ?");
  if (!job) return Fail(job.error());
  job->Bind(1, id);
  auto found = job->Step();
  if (!found) return Fail(found.error());
  if (!*found) return std::optional<JobRecord>();
  JobRecord record;
  record.id = id;
  // A state text that cannot be parsed reads as Interrupted instead of making the whole job
  // unreadable. In the same spirit, bad times below become a default TimePoint and an unknown
  // label state becomes Pending.
  record.state = ParseJobState(job->Text(0)).value_or(JobState::Interrupted);
  // The code column alone decides whether there is a reason; a code without text gives an empty
  // text.
  if (auto code = job->OptionalText(1))
    record.reason = Reason{*code, job->OptionalText(2).value_or(""), job->OptionalInteger(3)};
  record.submitted = ParseIsoTime(job->Text(4)).value_or(TimePoint{});
  record.updated = ParseIsoTime(job->Text(5)).value_or(TimePoint{});
  record.version = long(job->Integer(6));
  job->Reset();

  auto labels =
      db_->Prepare("SELECT idx, epc, state, tag, void_tries, reason, at FROM labels WHERE job = ? ORDER BY idx");
  if (!labels) return Fail(labels.error());
  labels->Bind(1, id);
  // Step has three outcomes: a failure, true for a row, and false after the last one.
  while (true) {
    auto row = labels->Step();
    if (!row) return Fail(row.error());
    if (!*row) break;
    LabelRecord label;
    label.index = long(labels->Integer(0));
    label.epc = labels->Text(1);
    label.state = ParseLabelState(labels->Text(2)).value_or(LabelState::Pending);
    if (auto tag = labels->OptionalText(3)) label.tag = ParseTagResult(*tag);
    label.voidTries = long(labels->Integer(4));
    label.reason = labels->OptionalText(5);
    if (auto at = labels->OptionalText(6)) label.at = ParseIsoTime(*at);
    record.labels.push_back(std::move(label));
  }
  return std::optional<JobRecord>(std::move(record));
}

Result<std::map<std::string, EpcUse>> JobStore::LastWritten(const std::vector<std::string>& epcs) {
  std::lock_guard lock(mu_);
  // The test for an empty code repeats the condition of the partial index labels_by_epc. SQLite
  // uses such an index only when the query implies its condition, so without the test each look-up
  // would scan the table.
  constexpr const char* kCode = "upper(epc) = ?1 AND epc <> '' ";
  constexpr const char* kLast = "ORDER BY job DESC, idx DESC LIMIT 1";
  auto written =
      db_->Prepare(std::string("SELECT job, at, idx FROM labels WHERE ") + kCode + "AND tag = 'written' " + kLast);
  // Counts only a void use after the written one, by job and then by index. If a code was written
  // by job 7 at index 3, a void in job 9 or at index 4 of job 7 is reported, but one at index 2 of
  // job 7 is not.
  auto laterVoid = db_->Prepare(std::string("SELECT job, at FROM labels WHERE ") + kCode +
                                "AND tag = 'void' AND (job > ?2 OR (job = ?2 AND idx > ?3)) " + kLast);
  // Never written: sent with its tag write and never answered for (a killed service, a one-way
  // link), or VOID.
  auto sent = db_->Prepare(std::string("SELECT job, at, coalesce(tag, 'unverified') FROM labels WHERE ") + kCode +
                           "AND (tag IS NOT NULL OR state IN ('sent', 'printed')) " + kLast);
  if (!written) return Fail(written.error());
  if (!laterVoid) return Fail(laterVoid.error());
  if (!sent) return Fail(sent.error());
  std::map<std::string, EpcUse> found;
  for (const auto& epc : epcs) {
    const std::string key = Upper(epc);
    // An empty code has no use to report, and a code already found, perhaps in other letter case,
    // is not looked up twice.
    if (key.empty() || found.count(key)) continue;
    written->Bind(1, key);
    auto row = written->Step();
    if (!row) return Fail(row.error());
    if (*row) {
      EpcUse use{long(written->Integer(0)), written->OptionalText(1).value_or(""), TagResult::Written, std::nullopt};
      laterVoid->Bind(1, key).Bind(2, use.job).Bind(3, written->Integer(2));
      auto later = laterVoid->Step();
      if (!later) return Fail(later.error());
      if (*later) use.laterVoid = EpcUse::Later{long(laterVoid->Integer(0)), laterVoid->OptionalText(1).value_or("")};
      laterVoid->Reset();
      found[key] = std::move(use);
    } else {
      // Reached only when the code was never written. A label in state 'sent' without a tag result
      // is reported as Unverified; a pending one without a result does not match, so its code
      // stays out of the map.
      sent->Bind(1, key);
      auto any = sent->Step();
      if (!any) return Fail(any.error());
      if (*any)
        found[key] = EpcUse{long(sent->Integer(0)), sent->OptionalText(1).value_or(""),
                            ParseTagResult(sent->Text(2)).value_or(TagResult::Unverified), std::nullopt};
      sent->Reset();
    }
    // Reset only now because the void look-up still reads the index from this row. SQLite refuses
    // new values on a statement that has been stepped and not reset, so each statement is reset
    // before the next code.
    written->Reset();
  }
  return found;
}

// Takes every waiting or printing job as left over, so it must run before this service accepts
// jobs of its own. A second run finds nothing more to mark.
Result<long> JobStore::MarkInterrupted(TimePoint now) {
  std::lock_guard lock(mu_);
  auto transaction = Transaction::Begin(*db_);
  if (!transaction) return Fail(transaction.error());
  const std::string at = IsoTime(now);
  // The labels first, while their jobs can still be told by their state.
  auto labels = db_->Prepare(R"sql(
UPDATE labels SET state = 'not-printed', reason = 'the print service stopped before it was sent', at = ?1
WHERE state = 'pending' AND job IN (SELECT id FROM jobs WHERE state IN ('waiting', 'printing')))sql");
  if (!labels) return Fail(labels.error());
  labels->Bind(1, at);
  if (Status ran = labels->Run(); !ran) return Fail(ran.error());
  // With labels 1 to 3 printed, 4 sent and 5 pending, label 5 has just become not-printed, label 4
  // stays sent and after_label becomes 3. If no label was printed, max() gives NULL. The version
  // goes up so that the change can be seen.
  auto mark = db_->Prepare(R"sql(
UPDATE jobs SET state = 'interrupted', reason_code = 'shutdown',
  after_label = (SELECT max(idx) FROM labels WHERE job = jobs.id AND state = 'printed'),
  reason_text = 'the print service stopped before the job was finished',
  updated = ?1, version = version + 1
WHERE state IN ('waiting', 'printing'))sql");
  if (!mark) return Fail(mark.error());
  mark->Bind(1, at);
  if (Status ran = mark->Run(); !ran) return Fail(ran.error());
  // Counts the rows of the latest change only, which is the update of the jobs and not that of the
  // labels, so no other write may come between.
  const long count = long(sqlite3_changes(db_->handle()));
  if (Status committed = transaction->Commit(); !committed) return Fail(committed.error());
  return count;
}

// Applies two rules to finished jobs: age first, then the label bound on what is left. The bound
// adds up labels from the newest job down. With a bound of 100 and jobs 3, 2 and 1 of 60, 30 and
// 20 labels, the sums are 60, 90 and 110, so only job 1 goes. A finished job that exceeds the
// bound by itself goes too.
Result<long> JobStore::Prune(TimePoint now) {
  std::lock_guard lock(mu_);
  auto newest = db_->Prepare("SELECT max(updated) FROM jobs");
  if (!newest) return Fail(newest.error());
  auto row = newest->Step();
  if (!row) return Fail(row.error());
  std::optional<TimePoint> last;
  // On an empty table max() still gives one row, holding NULL, so last stays empty and the age
  // rule is not held back.
  if (*row)
    if (auto text = newest->OptionalText(0)) last = ParseIsoTime(*text);
  newest->Reset();
  // By age only while the clock looks right: a clock behind the newest record, or so far ahead
  // that even the newest record would go, would drop what was printed today.
  const bool byAge = !last || (now >= *last && now - retention_.age < *last);
  // With 365 days of retention, a clock one hour before the newest record fails the first test and
  // one 400 days after it fails the second. Only the age rule is skipped then; the label bound
  // still applies. The record's time is set here, as byAge is true without one.
  if (!byAge)
    log::Printf("print jobs: old jobs not pruned by age: the clock (%s) looks wrong beside the newest record (%s)",
                IsoTime(now).c_str(), IsoTime(*last).c_str());

  auto transaction = Transaction::Begin(*db_);
  if (!transaction) return Fail(transaction.error());
  long dropped = 0;
  // The same subquery first counts and then deletes, so bind runs once for each statement. Both
  // see the same jobs because the lock and the transaction span them.
  auto drop = [&](const std::string& which, auto bind, const char* why) -> Status {
    auto range = db_->Prepare("SELECT count(*), min(id), max(id) FROM jobs WHERE id IN (" + which + ")");
    if (!range) return Fail(range.error());
    bind(*range);
    auto counted = range->Step();
    if (!counted) return Fail(counted.error());
    const long count = long(range->Integer(0));
    // Nothing matched: min and max would be NULL, and an empty pruning is not logged.
    if (count == 0) return {};
    const long first = long(range->Integer(1)), lastId = long(range->Integer(2));
    range->Reset();
    // The labels go with their jobs through ON DELETE CASCADE, which works only because Open
    // turned foreign_keys on for this connection.
    auto remove = db_->Prepare("DELETE FROM jobs WHERE id IN (" + which + ")");
    if (!remove) return Fail(remove.error());
    bind(*remove);
    if (Status ran = remove->Run(); !ran) return ran;
    dropped += count;
    log::Printf("print jobs: %ld finished jobs pruned (%s), ids %ld to %ld", count, why, first, lastId);
    return {};
  };
  if (byAge) {
    // The column holds text, so the comparison is by characters; it follows time only while
    // IsoTime writes one fixed-width format.
    const std::string before = IsoTime(now - retention_.age);
    if (Status ran = drop(
            "SELECT id FROM jobs WHERE state NOT IN ('waiting', 'printing') AND updated < ?",
            [&](Statement& s) { s.Bind(1, before); }, "older than the retention");
        !ran)
      return Fail(ran.error());
  }
  // Past the label bound, the oldest finished jobs go until the rest fit.
  if (Status ran = drop(R"sql(
  SELECT id FROM (
    SELECT id, sum(label_count) OVER (ORDER BY id DESC) AS kept FROM jobs
    WHERE state NOT IN ('waiting', 'printing'))
  WHERE kept > ?)sql",
                        [&](Statement& s) { s.Bind(1, retention_.labels); }, "past the bound on labels kept");
      !ran)
    return Fail(ran.error());
  if (Status committed = transaction->Commit(); !committed) return Fail(committed.error());
  return dropped;
}

Status JobStore::Checkpoint() {
  std::lock_guard lock(mu_);
  // A lost log is replaced first, so the checkpoint below works on a log that has its name.
  KeepLostLog();
  return db_->Execute("PRAGMA wal_checkpoint(TRUNCATE)");
}

void JobStore::KeepLostLog() {
  std::error_code error;
  const std::filesystem::path wal = file_.string() + "-wal";
  // If the file system cannot say whether the log is there, it counts as present, so a passing
  // error does not set off the journal switch.
  if (std::filesystem::exists(wal, error) || error) return;
  // The connection still writes into the log it opened; once it lost its name a kill would lose
  // every record in it. Its records go into the main file, and switching the journal off and on
  // begins a new log under the right name.
  log::Printf(
      "print jobs: ALERT: the job database's write-ahead log %s was deleted while in use; its records are "
      "moved into %s",
      wal.string().c_str(), file_.string().c_str());
  // The order matters: the records are moved before the old log is given up. A failed step is
  // logged and the next still tried, so the journal is asked back into WAL mode whatever happened
  // before.
  for (const char* step : {"PRAGMA wal_checkpoint(TRUNCATE)", "PRAGMA journal_mode=DELETE", "PRAGMA journal_mode=WAL"})
    if (Status ran = db_->Execute(step); !ran)
      log::Printf("print jobs: ALERT: %s failed: %s", step, ran.error().c_str());
}

// A relative XDG_STATE_HOME is passed over as if unset, and HOME is used instead. This only forms
// the path; JobStore::Open creates the parent folder of its file.
Result<std::filesystem::path> StateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::filesystem::path(state) / "korvane";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".local" / "state" / "korvane";
  return Fail("no state folder: neither XDG_STATE_HOME nor HOME is set");
}

}  // namespace korvane::print
