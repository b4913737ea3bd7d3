#pragma once
// A thin owner of one SQLite connection and its prepared statements, on the C API: every call
// that can fail gives a Status or a Result that names what SQLite said.

#include "base/result.h"

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::print {

class Statement;

class Database {
 public:
  static Result<std::unique_ptr<Database>> Open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements that return no rows.
  Status Execute(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);
  // Why the last call failed, with the file named.
  std::string Error(std::string_view doing) const;
  // Whether the last failure was the disk (or the process's file size limit) being full.
  bool LastFailureWasFull() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

// One prepared statement; Bind* take 1-based positions. Reset before reuse.
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* statement) : db_(&db), statement_(statement, &sqlite3_finalize) {}
  Statement& Bind(int position, std::int64_t value);
  Statement& Bind(int position, std::string_view text);
  Statement& Bind(int position, std::nullopt_t);
  template <class T>
  Statement& Bind(int position, const std::optional<T>& value) {
    return value ? Bind(position, *value) : Bind(position, std::nullopt);
  }
  // true with a row to read, false at the end.
  Result<bool> Step();
  // Runs a statement that returns no rows.
  Status Run();
  std::int64_t Integer(int column) const;
  std::optional<std::int64_t> OptionalInteger(int column) const;
  std::string Text(int column) const;
  std::optional<std::string> OptionalText(int column) const;
  void Reset();

 private:
  Database* db_;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement_;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back when left without Commit().
class Transaction {
 public:
  static Result<Transaction> Begin(Database& db);
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  Status Commit();

 private:
  explicit Transaction(Database& db) : db_(&db) {}
  Database* db_;
};

}  // namespace korvane::print
