/*
 * Keeps one order_latency row per timeline on a connection it is handed and does not open. write()
 * looks the timeline's id up in rows_ and chooses insert() or update(); insert() records the new
 * row id there once its step succeeds. Both prepare their statement on first use, reuse it
 * afterwards and share bind_all(), so their SQL must number ?1 to ?16 alike. create() has to come
 * before the first write, and the connection must outlive this object, whose destructor finalizes
 * the statements.
 */
#include "gui/journal/latency_journal.h"

#include <ctime>

namespace orvane::gui {

const char* const kCreateLatencyTable =
    "CREATE TABLE IF NOT EXISTS order_latency (\n"
    "            id             INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            broker         TEXT NOT NULL,\n"
    "            account_id     TEXT,\n"
    "            order_id       TEXT,\n"
    "            order_chain_id TEXT,\n"
    "            symbol         TEXT,\n"
    "            side           TEXT,\n"
    "            key_time       TEXT NOT NULL,\n"
    "            key_time_ms    INTEGER NOT NULL,\n"
    "            key_monotonic_us INTEGER,\n"
    "            key_us         INTEGER,\n"
    "            command_us     INTEGER,\n"
    "            wire_us        INTEGER,\n"
    "            answer_us      INTEGER,\n"
    "            fill_us        INTEGER,\n"
    "            final_us       INTEGER,\n"
    "            outcome        TEXT\n"
    "        );";

namespace {

// Parameters ?1..?16 in the column order above (without id).
const char* const kInsertLatency =
    "INSERT INTO order_latency (broker, account_id, order_id, order_chain_id, symbol, side, key_time,"
    " key_time_ms, key_us, command_us, wire_us, answer_us, fill_us, final_us, outcome, key_monotonic_us)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)";
// ?1 to ?16 mean the same as in the insert, which lets bind_all() serve both; only ?17, the row
// id, is bound separately.
const char* const kUpdateLatency =
    "UPDATE order_latency SET broker = ?1, account_id = ?2, order_id = ?3, order_chain_id = ?4, symbol = ?5,"
    " side = ?6, key_time = ?7, key_time_ms = ?8, key_us = ?9, command_us = ?10, wire_us = ?11,"
    " answer_us = ?12, fill_us = ?13, final_us = ?14, outcome = ?15, key_monotonic_us = ?16 WHERE id = ?17";

// Stores empty text as NULL. The broker column is NOT NULL, so a latency with an empty broker
// fails to write. SQLITE_TRANSIENT makes SQLite copy the bytes, so the string need not outlive the
// call.
void bind_text(sqlite3_stmt* stmt, int i, const std::string& v) {
  if (v.empty()) sqlite3_bind_null(stmt, i);
  else sqlite3_bind_text(stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

// Takes the error text before resetting, and resets after failure too, so the cached statement can
// be bound again.
Status step(sqlite3* db, sqlite3_stmt* stmt) {
  Status done = sqlite3_step(stmt) == SQLITE_DONE ? Status{} : Status(Error::io(sqlite3_errmsg(db)));
  sqlite3_reset(stmt);
  return done;
}

}  // namespace

std::string utc_millis_text(int64_t epoch_ms) {
  time_t seconds = static_cast<time_t>(epoch_ms / 1000);
  int millis = static_cast<int>(epoch_ms % 1000);
  // Division truncates toward zero, so times before 1970 need a borrow: -1 ms gives 0 s and -1 ms,
  // corrected to -1 s and 999 ms, or 1969-12-31T23:59:59.999Z.
  if (millis < 0) {
    millis += 1000;
    --seconds;
  }
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03dZ", buf, millis);
  return out;
}

LatencyJournal::~LatencyJournal() {
  if (insert_) sqlite3_finalize(insert_);
  if (update_) sqlite3_finalize(update_);
}

Status LatencyJournal::create() {
  if (sqlite3_exec(db_, kCreateLatencyTable, nullptr, nullptr, nullptr) != SQLITE_OK) return Error::io(sqlite3_errmsg(db_));
  return {};
}

// rows_ lives only in memory, so a new journal object inserts a fresh row even for an id that an
// earlier one wrote.
Status LatencyJournal::write(const OrderLatency& latency) {
  auto row = rows_.find(latency.id);
  if (row != rows_.end()) return update(row->second, latency);
  return insert(latency);
}

void LatencyJournal::bind_all(sqlite3_stmt* stmt, const OrderLatency& latency) {
  sqlite3_clear_bindings(stmt);
  bind_text(stmt, 1, latency.broker);
  bind_text(stmt, 2, latency.account_id);
  bind_text(stmt, 3, latency.order_id);
  bind_text(stmt, 4, latency.order_chain_id);
  bind_text(stmt, 5, latency.symbol);
  bind_text(stmt, 6, latency.side);
  std::string key_time = utc_millis_text(latency.start_wall_ms);
  sqlite3_bind_text(stmt, 7, key_time.data(), static_cast<int>(key_time.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(stmt, 8, latency.start_wall_ms);
  for (std::size_t i = 0; i < kOrderStageCount; ++i) {
    // Stage 0 goes to ?9 (key_us) and stage 5 to ?14 (final_us). A seventh stage would run into
    // ?15, the outcome, so the stage count and both SQL texts must change together.
    int at = 9 + static_cast<int>(i);
    if (latency.offsets_us[i]) sqlite3_bind_int64(stmt, at, *latency.offsets_us[i]);
    else sqlite3_bind_null(stmt, at);
  }
  bind_text(stmt, 15, latency.outcome);
  sqlite3_bind_int64(stmt, 16, latency.start_monotonic_us);
}

Status LatencyJournal::insert(const OrderLatency& latency) {
  if (!insert_ && sqlite3_prepare_v2(db_, kInsertLatency, -1, &insert_, nullptr) != SQLITE_OK) {
    insert_ = nullptr;
    return Error::io(sqlite3_errmsg(db_));
  }
  bind_all(insert_, latency);
  if (Status done = step(db_, insert_); !done) return done;
  // Must be read straight after the insert: the value belongs to the connection, and an insert
  // into another table through it would replace it.
  rows_[latency.id] = sqlite3_last_insert_rowid(db_);
  return {};
}

Status LatencyJournal::update(int64_t row, const OrderLatency& latency) {
  if (!update_ && sqlite3_prepare_v2(db_, kUpdateLatency, -1, &update_, nullptr) != SQLITE_OK) {
    update_ = nullptr;
    return Error::io(sqlite3_errmsg(db_));
  }
  bind_all(update_, latency);
  sqlite3_bind_int64(update_, 17, row);
  return step(db_, update_);
}

}  // namespace orvane::gui
