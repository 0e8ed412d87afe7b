// The held stops' table in the order journal's SQLite file (orders.db),
// so that a stop this window holds outlives the program: each record is
// written whole, under its id, whenever it changes, and the active ones of
// a broker are read back when a session of that broker starts.
//
// Table held_stops: id (primary key), updated_at (SQLite's UTC datetime of
// the last write), broker, account_id, symbol, entry_side ("BUY"/"SELL"),
// entry_chain_id, stop_offset, target_offset, phase (phase_text), filled,
// stop_price, target_price, position_seen (0/1), target_chain_ids (a JSON
// list of texts), reason.
//
// Its own connection beside the order logger's (WAL lets both write the
// file). Not thread-safe: one owner at a time (the keeper, under its lock).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "gui/held_stops.h"
#include "gui/journal/sqlite_db.h"

namespace orvane::gui {

extern const char* const kCreateHeldStopsTable;

class HeldStopJournal {
 public:
  // Creates the folder and file (owner-only) when missing, opens it in WAL
  // mode and creates the table. Io error "Failed to open held stops: ...".
  static Result<std::unique_ptr<HeldStopJournal>> open(const std::filesystem::path& db_path);
  HeldStopJournal(const HeldStopJournal&) = delete;
  HeldStopJournal& operator=(const HeldStopJournal&) = delete;

  // Inserts or replaces the record. Io error with SQLite's text.
  Status save(const HeldStop& stop);
  // The waiting and armed stops of `broker`, oldest write first. A row
  // that does not read back (an unknown phase or side) is logged and
  // skipped. Io error with SQLite's text.
  Result<std::vector<HeldStop>> load_active(const std::string& broker);

 private:
  explicit HeldStopJournal(SqliteDb db) : db_(std::move(db)) {}

  SqliteDb db_;
};

}  // namespace orvane::gui
