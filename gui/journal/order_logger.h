// The order journal: every order list a session sees is written to a local
// SQLite database, one row per order and version, by a thread of its own.
//
// An OrderLogger is the sending end of that thread's queue. Sending never
// blocks and never fails: a database that cannot be written never stops
// trading. The thread reports every problem on standard error
// ("[order-logger] ..."), and the first write it could not make to its
// caller's JournalFailure, so the trader learns that the journal is
// incomplete. Dropping the logger closes the queue; the thread writes what
// is already queued and ends.
//
// Thread-safe: log_orders, log_latency, shutdown and flush may be called from any thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/base/channel.h"
#include "core/base/error.h"
#include "core/base/flush_signal.h"
#include "core/order_timeline.h"
#include "core/types.h"

namespace orvane::gui {

// The journal's file, beside the configuration (ShellEnv::home_file).
inline constexpr const char* kOrderJournalFile = "orders.db";

// The statements, exactly as the journal's readers know them.
extern const char* const kCreateOrdersTable;
extern const char* const kInsertOrder;

// Called at most once per logger, on its thread, with the reason of the
// first row or commit the journal could not write (SQLite's text, e.g.
// "database is locked"). Must return at once.
using JournalFailure = std::function<void(const std::string& reason)>;

class OrderLogger {
 public:
  // Starts the thread "order-logger", which creates the directory, opens
  // the database in WAL mode and creates the tables, and waits for it to
  // have done so. Io error when the thread cannot be started
  // ("Failed to spawn order-logger thread: {error}") or the journal cannot
  // be opened ("Failed to create DB directory: ...", "Failed to open orders
  // DB: ...", ...); the thread has then ended.
  static Result<OrderLogger> start(const std::filesystem::path& db_path, JournalFailure on_failure = {});

  // Queues one insert per order; an empty list queues nothing.
  void log_orders(const std::string& account_id, const std::vector<Order>& orders) const;

  // Queues the latest copy of an order's timeline. The first copy of a
  // timeline adds its row; later copies update that row.
  void log_latency(OrderLatency latency) const;

  // Asks the thread to end after what is queued before it.
  void shutdown() const;

  // Waits up to `timeout` for everything queued so far to be written (or
  // for the thread to have ended). Answers true when it was. Used when the
  // window closes, so the day's last orders are not lost with the process.
  bool flush(std::chrono::milliseconds timeout) const;

  struct Batch {
    std::string account_id;
    std::vector<Order> orders;
  };
  struct Shutdown {};
  struct Flush {
    std::shared_ptr<FlushSignal> signal;
  };
  using LogEvent = std::variant<Batch, Shutdown, Flush, OrderLatency>;

 private:
  explicit OrderLogger(Sender<LogEvent> sender) : sender_(std::move(sender)) {}
  Sender<LogEvent> sender_;
};

}  // namespace orvane::gui
