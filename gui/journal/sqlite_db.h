// The journals' SQLite files (orders.db, market.db), opened one way: the
// folder and the files owner-only, the connection read-write without
// SQLite's own mutex, a wait for another connection's lock, and prepared
// statements that finalize themselves.
//
// Thread-confined: a SqliteDb and its statements belong to one thread at a
// time (the journal's). Failures are Io errors carrying SQLite's text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvane::gui {

// How long a statement waits for a lock another connection holds: the
// journal of an earlier window may still be closing when the next opens
// it. A lock held longer fails the open or the write.
inline constexpr int kBusyWaitMs = 1000;

// The write-ahead log, which lets two connections (the order logger's and
// the held stops') write one file.
inline constexpr const char* kWalMode = "PRAGMA journal_mode=WAL;";

// Makes `path` owner-only, creating it empty when missing, and tightens
// the -wal, -shm and -journal files SQLite keeps beside it when they are
// there (SQLite gives the ones it creates the file's mode; an older run
// may have left them looser). The folder must exist. Io error with the
// file layer's text.
Status make_private_db_files(const std::filesystem::path& path);

class SqliteStatement;

// An open connection, closed when dropped.
class SqliteDb {
 public:
  // Opens `path` read-write, creating it when missing, and sets the busy
  // wait (kBusyWaitMs). Io error with SQLite's text ("out of memory" when
  // SQLite made no connection).
  static Result<SqliteDb> open(const std::filesystem::path& path);

  SqliteDb(SqliteDb&& other) noexcept;
  SqliteDb& operator=(SqliteDb&& other) noexcept;
  ~SqliteDb();

  sqlite3* get() const { return db_; }

  // Runs one or more statements. Io error with SQLite's text.
  Status exec(const char* sql) const;
  // Prepares one statement. Io error with SQLite's text.
  Result<SqliteStatement> prepare(const char* sql) const;
  // SQLite's text of the connection's last failure.
  std::string last_error() const;

 private:
  explicit SqliteDb(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when dropped. Binds take SQLite's
// 1-based parameter index and copy what they bind; an empty optional binds
// NULL. Columns take the 0-based column index.
class SqliteStatement {
 public:
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&& other) noexcept;
  ~SqliteStatement();

  SqliteStatement& text(int i, const std::string& v);
  SqliteStatement& text(int i, const std::optional<std::string>& v);
  SqliteStatement& integer(int i, int64_t v);
  SqliteStatement& integer(int i, const std::optional<int64_t>& v);
  SqliteStatement& real(int i, double v);
  SqliteStatement& real(int i, const std::optional<double>& v);

  // Runs a write once and readies the statement for the next run (reset,
  // bindings cleared). Io error with SQLite's text.
  Status run();

  // Steps a query: true with a row to read, false once the rows ended or a
  // step failed (finished() tells which).
  bool next_row();
  // After next_row() answered false: Io error with SQLite's text when a
  // step failed.
  Status finished() const;

  std::string column_text(int i) const;  // NULL reads as ""
  std::optional<double> column_real(int i) const;
  double column_double(int i) const;
  int64_t column_int64(int i) const;

 private:
  friend class SqliteDb;
  explicit SqliteStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqliteStatement& null(int i);
  void reset();

  sqlite3_stmt* stmt_ = nullptr;
  int last_step_ = 0;
};

}  // namespace orvane::gui
