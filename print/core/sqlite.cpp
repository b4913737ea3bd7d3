/*
 * Wraps a SQLite connection, its prepared statements and its transactions so that failures come
 * back as values carrying SQLite's own message. A statement is prepared on an open database,
 * bound, stepped and read, then reset before its next use. Error texts and the disk-full test read
 * the connection's most recent failure, so they must be asked for before another call on that
 * connection replaces it.
 */
#include "core/sqlite.h"

#include <cerrno>

namespace korvane::print {

Result<std::unique_ptr<Database>> Database::Open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // NOMUTEX leaves out SQLite's own locking, so two threads must not use this connection at the
  // same time.
  const int opened =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (opened != SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and has to be closed;
    // it is null when SQLite could not allocate one.
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(opened);
    sqlite3_close(db);
    return Fail("cannot open the job database " + file.string() + ": " + why);
  }
  sqlite3_extended_result_codes(db, 1);
  // A busy database (another process reading it) is waited for briefly rather than refused.
  sqlite3_busy_timeout(db, 2000);
  return std::unique_ptr<Database>(new Database(db));
}

Database::~Database() { sqlite3_close_v2(db_); }

std::string Database::Error(std::string_view doing) const {
  const char* file = sqlite3_db_filename(db_, "main");
  return std::string(doing) + " in " + (file ? file : "the job database") + ": " + sqlite3_errmsg(db_);
}

bool Database::LastFailureWasFull() const {
  const int code = sqlite3_extended_errcode(db_);
  // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE is 778, and 778 &
  // 0xff gives 10, SQLITE_IOERR.
  if ((code & 0xff) == SQLITE_FULL) return true;
  // A write the file system refused: past the file size limit SQLite may no longer see the errno.
  if (code == SQLITE_IOERR_WRITE) return true;
  const int system = sqlite3_system_errno(db_);
  return (code & 0xff) == SQLITE_IOERR && (system == ENOSPC || system == EFBIG || system == EDQUOT);
}

Status Database::Execute(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Fail(Error("SQL failed"));
  return {};
}

Result<Statement> Database::Prepare(std::string_view sql) {
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
    return Fail(Error("cannot prepare a query"));
  return Statement(*this, statement);
}

Statement& Statement::Bind(int position, std::int64_t value) {
  sqlite3_bind_int64(statement_.get(), position, value);
  return *this;
}

Statement& Statement::Bind(int position, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer may go away before
  // the statement runs.
  sqlite3_bind_text(statement_.get(), position, text.data(), int(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::Bind(int position, std::nullopt_t) {
  sqlite3_bind_null(statement_.get(), position);
  return *this;
}

Result<bool> Statement::Step() {
  const int stepped = sqlite3_step(statement_.get());
  if (stepped == SQLITE_ROW) return true;
  if (stepped == SQLITE_DONE) return false;
  return Fail(db_->Error("query failed"));
}

Status Statement::Run() {
  // Steps once and resets either way; Step has already built its error text, so the reset cannot
  // change it.
  Result<bool> stepped = Step();
  Reset();
  if (!stepped) return Fail(stepped.error());
  return {};
}

std::int64_t Statement::Integer(int column) const { return sqlite3_column_int64(statement_.get(), column); }

std::optional<std::int64_t> Statement::OptionalInteger(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return Integer(column);
}

std::string Statement::Text(int column) const {
  // The text is fetched before its length, so that the byte count is that of the UTF-8 form. Using
  // the count keeps embedded zero bytes; NULL reads as an empty string.
  const auto* text = sqlite3_column_text(statement_.get(), column);
  return text ? std::string(reinterpret_cast<const char*>(text),
                            std::size_t(sqlite3_column_bytes(statement_.get(), column)))
              : std::string();
}

std::optional<std::string> Statement::OptionalText(int column) const {
  if (sqlite3_column_type(statement_.get(), column) == SQLITE_NULL) return std::nullopt;
  return Text(column);
}

void Statement::Reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

Result<Transaction> Transaction::Begin(Database& db) {
  // IMMEDIATE takes the write lock here, so a competing writer is met at the start and not halfway
  // through.
  if (Status begun = db.Execute("BEGIN IMMEDIATE"); !begun) return Fail(begun.error());
  return Transaction(db);
}

Transaction::~Transaction() {
  if (db_) sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::Commit() {
  Status committed = db_->Execute("COMMIT");
  // Only a successful commit clears the pointer; after a failed one the destructor still rolls
  // back.
  if (committed) db_ = nullptr;
  return committed;
}

}  // namespace korvane::print
