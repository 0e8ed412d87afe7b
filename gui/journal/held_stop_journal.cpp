/*
 * Keeps held stops in an SQLite table and reads back those still in play. open() finishes the
 * folder, the files, WAL mode and the table before a journal object exists, so save() and
 * load_active() prepare their statements against a table that is already there. save() writes a
 * whole record under its id, and load_active() turns rows back into HeldStop values, dropping
 * those that do not decode. Side, phase and chain ids are stored as text, so the writing and
 * parsing helpers must stay in agreement.
 */
#include "gui/journal/held_stop_journal.h"

#include "core/base/file.h"
#include "core/base/log.h"

namespace orvane::gui {

// The three columns without NOT NULL are the values a stop may lack. IF NOT EXISTS leaves an
// existing table as it is, so a column changed here does not reach a file created earlier.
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

// REPLACE deletes the row with the same id and inserts a new one, so a column left out would fall
// back to its default instead of keeping its old value. updated_at comes from SQLite and takes no
// parameter: broker is the third column but ?2.
constexpr const char* kSaveHeldStop =
    "INSERT OR REPLACE INTO held_stops (id, updated_at, broker, account_id, symbol, entry_side, entry_chain_id,\n"
    "            stop_offset, target_offset, phase, filled, stop_price, target_price, position_seen,\n"
    "            target_chain_ids, reason)\n"
    "        VALUES (?1, datetime('now'), ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

// The phase literals must match what phase_text() writes. updated_at counts whole seconds, so
// rowid orders writes that share a second. load_active() reads these columns by position, starting
// at 0.
constexpr const char* kLoadActive =
    "SELECT id, broker, account_id, symbol, entry_side, entry_chain_id, stop_offset, target_offset, phase,\n"
    "            filled, stop_price, target_price, position_seen, target_chain_ids, reason\n"
    "        FROM held_stops WHERE broker = ?1 AND phase IN ('waiting', 'armed') ORDER BY updated_at, rowid";

std::string chain_ids_text(const std::vector<std::string>& ids) { return dump_json(Json(ids)); }

// The false argument turns off exceptions: malformed text gives a discarded value, which is not an
// array and so answers nullopt. "[]" is a valid empty list, while a single element that is not a
// string rejects the whole text.
std::optional<std::vector<std::string>> parse_chain_ids(const std::string& text) {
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
  // Comes before SqliteDb::open so that the files already have their restricted access when SQLite
  // first writes to them.
  if (Status made = make_private_db_files(path); !made) return failed(made.error().text());
  Result<SqliteDb> db = SqliteDb::open(path);
  if (!db) return failed(db.error().text());
  if (Status wal = db->exec(kWalMode); !wal) return failed(wal.error().text());
  if (Status made = db->exec(kCreateHeldStopsTable); !made) return failed(made.error().text());
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<HeldStopJournal>(new HeldStopJournal(std::move(*db)));
}

Status HeldStopJournal::save(const HeldStop& stop) {
  Result<SqliteStatement> prepared = db_.prepare(kSaveHeldStop);
  if (!prepared) return prepared.error();
  SqliteStatement& s = *prepared;
  s.text(1, stop.id)
      .text(2, stop.broker)
      .text(3, stop.account)
      .text(4, stop.symbol)
      .text(5, std::string(side_text(stop.entry_side)))
      .text(6, stop.entry_chain_id)
      .real(7, stop.stop_offset)
      .real(8, stop.target_offset)
      .text(9, std::string(phase_text(stop.phase)))
      .real(10, stop.filled)
      .real(11, stop.stop_price)
      .real(12, stop.target_price)
      .integer(13, stop.position_seen ? 1 : 0)
      .text(14, chain_ids_text(stop.target_chain_ids))
      .text(15, stop.reason);
  return s.run();
}

Result<std::vector<HeldStop>> HeldStopJournal::load_active(const std::string& broker) {
  Result<SqliteStatement> prepared = db_.prepare(kLoadActive);
  if (!prepared) return prepared.error();
  SqliteStatement& s = *prepared;
  s.text(1, broker);
  std::vector<HeldStop> out;
  // The loop ends both at the last row and on a read error; finished() below tells the two apart.
  while (s.next_row()) {
    HeldStop stop;
    stop.id = s.column_text(0);
    stop.broker = s.column_text(1);
    stop.account = s.column_text(2);
    stop.symbol = s.column_text(3);
    std::optional<OrderSide> side = parse_side(s.column_text(4));
    stop.entry_chain_id = s.column_text(5);
    // A NULL offset becomes 0.0, which the check below rejects.
    stop.stop_offset = s.column_real(6).value_or(0.0);
    stop.target_offset = s.column_real(7);
    std::optional<HeldStopPhase> phase = parse_phase(s.column_text(8));
    stop.filled = s.column_real(9).value_or(0.0);
    stop.stop_price = s.column_real(10);
    stop.target_price = s.column_real(11);
    stop.position_seen = s.column_int64(12) != 0;
    std::optional<std::vector<std::string>> targets = parse_chain_ids(s.column_text(13));
    stop.reason = s.column_text(14);
    // Written as a negated comparison so that NaN fails along with zero and negative offsets. The
    // row is only skipped here and stays in the table.
    if (!side || !phase || !targets || !(stop.stop_offset > 0)) {
      log::line("[held-stop] skipping unreadable journal row " + stop.id);
      continue;
    }
    stop.entry_side = *side;
    stop.phase = *phase;
    stop.target_chain_ids = std::move(*targets);
    out.push_back(std::move(stop));
  }
  // An error partway discards the stops already collected, so the caller does not mistake a
  // partial list for the full one.
  if (Status done = s.finished(); !done) return done.error();
  return out;
}

}  // namespace orvane::gui
