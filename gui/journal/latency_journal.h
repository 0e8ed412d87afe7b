// The order_latency table of the order journal: one row per order this
// client sent, written by the order logger's thread beside the orders table.
//
// Columns: id, broker, account_id, order_id, order_chain_id, symbol, side,
// key_time (UTC "%Y-%m-%dT%H:%M:%S.mmmZ" of the first stage: the key press
// when the page sent its time, else the command's arrival), key_time_ms
// (the same as epoch milliseconds), key_monotonic_us (the same on
// CLOCK_MONOTONIC, for comparing with other processes' clocks), key_us,
// command_us, wire_us, answer_us,
// fill_us, final_us (offsets from the first stage in microseconds, NULL for
// a stage not reached) and outcome ("filled", "cancelled", "rejected",
// "refused", NULL while working).
//
// Thread-confined: a LatencyJournal lives on the thread that owns the
// connection. Failures are answered as text for the caller to report.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/base/error.h"
#include "core/order_timeline.h"

namespace orvane::gui {

extern const char* const kCreateLatencyTable;

class LatencyJournal {
 public:
  explicit LatencyJournal(sqlite3* db) : db_(db) {}
  ~LatencyJournal();
  LatencyJournal(const LatencyJournal&) = delete;
  LatencyJournal& operator=(const LatencyJournal&) = delete;

  // Creates the table when missing.
  Status create();

  // Adds the timeline's row, or updates the row this journal added for it
  // before. Fails with the database's error text.
  Status write(const OrderLatency& latency);

 private:
  Status insert(const OrderLatency& latency);
  Status update(int64_t row, const OrderLatency& latency);
  void bind_all(sqlite3_stmt* stmt, const OrderLatency& latency);

  sqlite3* db_;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* update_ = nullptr;
  std::unordered_map<uint64_t, int64_t> rows_;  // timeline id -> row id
};

// "2026-12-15T14:30:00.123Z".
std::string utc_millis_text(int64_t epoch_ms);

}  // namespace orvane::gui
