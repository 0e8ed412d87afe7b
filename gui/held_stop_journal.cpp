/*
 * Keeps held stops in a SQLite table so they can be loaded again later. open() prepares the file,
 * the connection and the table, and the journal then owns the connection until it is destroyed.
 * save() writes a whole stop as one row, and load_active() returns one broker's stops that are
 * still waiting or armed. The connection is opened without SQLite's own mutex, so calls on one
 * journal must not overlap between threads.
 */
#include "gui/held_stop_journal.h"

#include <sqlite3.h>

#include "core/file.h"
#include "core/log.h"

namespace orvane::gui {

// An existing table is left as it is, so a column added here does not appear in files already
// created.
const char* const kCreateHeldStopsTable =
    "CREATE TABLE IF NOT EXISTS held_stops (\n"
    "            id               TEXT PRIMARY KEY,\n"
    "            updated_at       TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            broker           TEXT NOT NULL,\n"
    "            account_id       TEXT NOT NULL,\n"
    "            symbol           TEXT NOT NULL,\n"
    "            entry_side       TEXT NOT NULL,\n"
    "            entry_chain_id   TEXT NOT NULL,\n"
    "            stop_offset      REAL NOT NULL,\n"
    "            target_offset    REAL,\n"
    "            phase            TEXT NOT NULL,\n"
    "            filled           REAL NOT NULL,\n"
    "            stop_price       REAL,\n"
    "            target_price     REAL,\n"
    "            position_seen    INTEGER NOT NULL,\n"
    "            target_chain_ids TEXT NOT NULL,\n"
    "            reason           TEXT NOT NULL\n"
    "        );";

namespace {

// A stop saved again under the same id replaces its earlier row and gets a fresh `updated_at`.
// That column takes no parameter, so `broker`, the third column, is ?2. The numbers must match the
// binds in save().
constexpr const char* kSaveHeldStop =
    "INSERT OR REPLACE INTO held_stops (id, updated_at, broker, account_id, symbol, entry_side, entry_chain_id,\n"
    "            stop_offset, target_offset, phase, filled, stop_price, target_price, position_seen,\n"
    "            target_chain_ids, reason)\n"
    "        VALUES (?1, datetime('now'), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// The phase words must match what phase_text writes, and the column order is the index order
// load_active reads by. `updated_at` counts whole seconds, so rowid settles ties.
constexpr const char* kLoadActive =
    "SELECT id, broker, account_id, symbol, entry_side, entry_chain_id, stop_offset, target_offset, phase,\n"
    "            filled, stop_price, target_price, position_seen, target_chain_ids, reason\n"
    "        FROM held_stops WHERE broker = ?1 AND phase IN ('waiting', 'armed') ORDER BY updated_at, rowid";

// A lock the order logger's connection holds is waited for this long.
constexpr int kBusyWaitMs = 1000;

// Finalizes the statement whichever way the function leaves.
struct Statement {
  // Stays null when preparing fails, leaving nothing to finalize.
  sqlite3_stmt* stmt = nullptr;
  ~Statement() {
    if (stmt) sqlite3_finalize(stmt);
  }
};

void bind_text(sqlite3_stmt* s, int i, const std::string& v) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once. save() passes temporaries, such as the
  // chain id text, that are gone before the statement runs.
  sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}
void bind_real(sqlite3_stmt* s, int i, const std::optional<double>& v) {
  if (v) sqlite3_bind_double(s, i, *v);
  else sqlite3_bind_null(s, i);
}

// A NULL column reads as empty text. Column indexes start at 0, bind indexes at 1.
std::string column_text(sqlite3_stmt* s, int i) {
  const unsigned char* text = sqlite3_column_text(s, i);
  return text ? reinterpret_cast<const char*>(text) : "";
}
std::optional<double> column_real(sqlite3_stmt* s, int i) {
  // The type is asked first because SQLite returns 0.0 for a NULL read as a double, which would
  // turn an unset price into a price of zero.
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(s, i);
}

std::string chain_ids_text(const std::vector<std::string>& ids) { return dump_json(Json(ids)); }

std::optional<std::vector<std::string>> parse_chain_ids(const std::string& text) {
  // With exceptions off, bad text gives a discarded value, which is not an array and so is refused
  // below. `[]` gives an empty list; `["a", 1]` gives nothing.
  Json parsed = Json::parse(text, nullptr, false);
  if (!parsed.is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const Json& id : parsed) {
    if (!id.is_string()) return std::nullopt;
    ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

Result<std::unique_ptr<HeldStopJournal>> HeldStopJournal::open(const std::filesystem::path& path) {
  auto failed = [](const std::string& why) { return Error::io("Failed to open held stops: " + why); };
  if (Status made = create_private_directories(path.parent_path()); !made) return failed(made.error().text());
  // Made before SQLite opens the path, so SQLite finds this file instead of creating one with its
  // own permissions.
  if (Status made = make_private_file(path); !made) return failed(made.error().text());
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close. SQLite leaves the
    // handle null only when it could not allocate one.
    std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return failed(why);
  }
  // From here the journal owns `db`, and the error return below closes it through the destructor.
  std::unique_ptr<HeldStopJournal> journal(new HeldStopJournal(db));
  // Set before the first statements, since these can already meet a lock held by another
  // connection.
  sqlite3_busy_timeout(db, kBusyWaitMs);
  if (sqlite3_exec(db, "PRAGMA journal_mode=WAL;", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, kCreateHeldStopsTable, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return failed(journal->last_error());
  }
  return journal;
}

HeldStopJournal::~HeldStopJournal() { sqlite3_close(db_); }

std::string HeldStopJournal::last_error() const { return sqlite3_errmsg(db_); }

Status HeldStopJournal::save(const HeldStop& stop) {
  Statement st;
  if (sqlite3_prepare_v2(db_, kSaveHeldStop, -1, &st.stmt, nullptr) != SQLITE_OK) return Error::io(last_error());
  sqlite3_stmt* s = st.stmt;
  bind_text(s, 1, stop.id);
  bind_text(s, 2, stop.broker);
  bind_text(s, 3, stop.account);
  bind_text(s, 4, stop.symbol);
  bind_text(s, 5, std::string(side_text(stop.entry_side)));
  bind_text(s, 6, stop.entry_chain_id);
  bind_real(s, 7, stop.stop_offset);
  bind_real(s, 8, stop.target_offset);
  bind_text(s, 9, phase_text(stop.phase));
  bind_real(s, 10, stop.filled);
  bind_real(s, 11, stop.stop_price);
  bind_real(s, 12, stop.target_price);
  sqlite3_bind_int(s, 13, stop.position_seen ? 1 : 0);
  bind_text(s, 14, chain_ids_text(stop.target_chain_ids));
  bind_text(s, 15, stop.reason);
  // An insert returns no rows, so SQLITE_DONE is the only success.
  if (sqlite3_step(s) != SQLITE_DONE) return Error::io(last_error());
  return {};
}

Result<std::vector<HeldStop>> HeldStopJournal::load_active(const std::string& broker) {
  Statement st;
  if (sqlite3_prepare_v2(db_, kLoadActive, -1, &st.stmt, nullptr) != SQLITE_OK) return Error::io(last_error());
  sqlite3_stmt* s = st.stmt;
  bind_text(s, 1, broker);
  std::vector<HeldStop> out;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    HeldStop stop;
    stop.id = column_text(s, 0);
    stop.broker = column_text(s, 1);
    stop.account = column_text(s, 2);
    stop.symbol = column_text(s, 3);
    std::optional<OrderSide> side = parse_side(column_text(s, 4));
    stop.entry_chain_id = column_text(s, 5);
    // A NULL becomes 0.0, which the check below refuses.
    stop.stop_offset = column_real(s, 6).value_or(0.0);
    stop.target_offset = column_real(s, 7);
    std::optional<HeldStopPhase> phase = parse_phase(column_text(s, 8));
    stop.filled = column_real(s, 9).value_or(0.0);
    stop.stop_price = column_real(s, 10);
    stop.target_price = column_real(s, 11);
    stop.position_seen = sqlite3_column_int(s, 12) != 0;
    std::optional<std::vector<std::string>> targets = parse_chain_ids(column_text(s, 13));
    stop.reason = column_text(s, 14);
    // Written as a negated comparison so that NaN fails as well as 0 and negative offsets. The row
    // is skipped but stays in the table, and the remaining rows still load.
    if (!side || !phase || !targets || !(stop.stop_offset > 0)) {
      log::line("[held-stop] skipping unreadable journal row " + stop.id);
      continue;
    }
    stop.entry_side = *side;
    stop.phase = *phase;
    stop.target_chain_ids = std::move(*targets);
    out.push_back(std::move(stop));
  }
  // The loop also ends on an error, and then the stops read so far are dropped, so a caller never
  // takes a partial list for the full one.
  if (rc != SQLITE_DONE) return Error::io(last_error());
  return out;
}

}  // namespace orvane::gui
