/*
 * Owns SQLite's C handles in move-only wrappers. A connection prepares statements; a statement
 * takes its binds and is then either run once as a write or stepped row by row as a query. Each
 * step's result code is kept in the statement, and finished() turns it into a Status. Error text
 * is read from the connection, so it has to be taken before a later call replaces it.
 */
#include "gui/journal/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

#include "core/base/file.h"

namespace orvane::gui {

Status make_private_db_files(const std::filesystem::path& path) {
  if (Status made = make_private_file(path); !made) return made;
  // Only side files that already exist are tightened; a missing one is left for SQLite to create.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    if (Status made = make_private_file(path.string() + suffix, IfMissing::kSkip); !made) return made;
  }
  return {};
}

Result<SqliteDb> SqliteDb::open(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the error text and must be closed.
    // The text is copied first because closing frees it.
    std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return Error::io(reason);
  }
  sqlite3_busy_timeout(db, kBusyWaitMs);
  return SqliteDb(db);
}

SqliteDb::SqliteDb(SqliteDb&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

SqliteDb& SqliteDb::operator=(SqliteDb&& other) noexcept {
  // Without this check a self-move would close the handle and then keep it.
  if (this != &other) {
    sqlite3_close(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

Status SqliteDb::exec(const char* sql) const {
  // Execution stops at the first failing statement; earlier ones keep their effect unless the SQL
  // opened a transaction.
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return Error::io(last_error());
  return {};
}

Result<SqliteStatement> SqliteDb::prepare(const char* sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return Error::io(last_error());
  }
  return SqliteStatement(stmt);
}

std::string SqliteDb::last_error() const { return db_ ? sqlite3_errmsg(db_) : "out of memory"; }

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), last_step_(other.last_step_) {}

SqliteStatement& SqliteStatement::operator=(SqliteStatement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
    last_step_ = other.last_step_;
  }
  return *this;
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

SqliteStatement& SqliteStatement::text(int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so v may be a temporary.
  sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
  return *this;
}

SqliteStatement& SqliteStatement::text(int i, const std::optional<std::string>& v) { return v ? text(i, *v) : null(i); }

SqliteStatement& SqliteStatement::integer(int i, int64_t v) {
  sqlite3_bind_int64(stmt_, i, v);
  return *this;
}

SqliteStatement& SqliteStatement::integer(int i, const std::optional<int64_t>& v) {
  return v ? integer(i, *v) : null(i);
}

SqliteStatement& SqliteStatement::real(int i, double v) {
  sqlite3_bind_double(stmt_, i, v);
  return *this;
}

SqliteStatement& SqliteStatement::real(int i, const std::optional<double>& v) { return v ? real(i, *v) : null(i); }

SqliteStatement& SqliteStatement::null(int i) {
  sqlite3_bind_null(stmt_, i);
  return *this;
}

Status SqliteStatement::run() {
  last_step_ = sqlite3_step(stmt_);
  // Read before reset(), while the connection still holds this step's error. A statement that
  // yields a row also ends as an error here.
  Status done = finished();
  reset();
  return done;
}

bool SqliteStatement::next_row() {
  last_step_ = sqlite3_step(stmt_);
  return last_step_ == SQLITE_ROW;
}

Status SqliteStatement::finished() const {
  // Only SQLITE_DONE is success, so asking before any step, or while a row is current, answers an
  // error.
  if (last_step_ == SQLITE_DONE) return {};
  return Error::io(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

std::string SqliteStatement::column_text(int i) const {
  const unsigned char* text = sqlite3_column_text(stmt_, i);
  return text ? reinterpret_cast<const char*>(text) : "";
}

std::optional<double> SqliteStatement::column_real(int i) const {
  // SQLite converts NULL to 0.0, so the type check is what tells an absent value from a real zero.
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_, i);
}

double SqliteStatement::column_double(int i) const { return sqlite3_column_double(stmt_, i); }

int64_t SqliteStatement::column_int64(int i) const { return sqlite3_column_int64(stmt_, i); }

void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old values; clearing makes a parameter left unbound in the next run
  // NULL instead of the previous row's value.
  sqlite3_clear_bindings(stmt_);
}

}  // namespace orvane::gui
