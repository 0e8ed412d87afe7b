#include "gui/journal/order_logger.h"

#include <pthread.h>

#include <future>
#include <system_error>
#include <thread>

#include "core/base/file.h"
#include "core/base/json.h"
#include "core/base/log.h"
#include "gui/journal/latency_journal.h"
#include "gui/journal/sqlite_db.h"

namespace orvane::gui {

const char* const kCreateOrdersTable =
    "CREATE TABLE IF NOT EXISTS orders (\n"
    "            id               INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "            logged_at        TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "            account_id       TEXT,\n"
    "            order_id         TEXT,\n"
    "            order_chain_id   TEXT,\n"
    "            version          INTEGER,\n"
    "            instrument       TEXT,\n"
    "            side             TEXT,\n"
    "            order_type       TEXT,\n"
    "            status           TEXT,\n"
    "            final_status     INTEGER,\n"
    "            quantity         REAL,\n"
    "            limit_price      REAL,\n"
    "            average_price    REAL,\n"
    "            filled_quantity  REAL,\n"
    "            tif              TEXT,\n"
    "            issue_time       TEXT,\n"
    "            transaction_time TEXT,\n"
    "            raw_json         TEXT,\n"
    "            UNIQUE(order_id, version)\n"
    "        );";

const char* const kInsertOrder =
    "INSERT OR REPLACE INTO orders (\n"
    "            account_id, order_id, order_chain_id, version,\n"
    "            instrument, side, order_type, status, final_status,\n"
    "            quantity, limit_price, average_price, filled_quantity,\n"
    "            tif, issue_time, transaction_time, raw_json\n"
    "        ) VALUES (\n"
    "            ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17\n"
    "        )";

namespace {

using LogEvent = OrderLogger::LogEvent;

// Bounds how much one failed commit can take with it.
constexpr int kMaxEventsPerTransaction = 500;

// How long a transaction stays open for what follows its first row. Each
// commit syncs the file, and a busy platform sends every order change on
// its own, so rows are gathered rather than committed one by one. Rows are
// kept no later than this; a flush (the window closing) ends the wait at once.
constexpr auto kGatherWindow = std::chrono::milliseconds(20);

// Owns the connection and the cached insert statement; thread-confined.
class Journal {
 public:
  explicit Journal(JournalFailure on_failure) : on_failure_(std::move(on_failure)) {}

  // Steps 1 to 4 of the thread: directory, open, WAL, table. The journal
  // holds the account's orders: the folder and the files are the user's
  // alone (make_private_db_files).
  Status open(const std::filesystem::path& path) {
    if (Status made = create_private_directories(path.parent_path()); !made) {
      return Error::io("Failed to create DB directory: " + made.error().text());
    }
    if (Status made = make_private_db_files(path); !made) {
      return Error::io("Failed to open orders DB: " + made.error().text());
    }
    Result<SqliteDb> db = SqliteDb::open(path);
    if (!db) return Error::io("Failed to open orders DB: " + db.error().text());
    db_.emplace(std::move(*db));
    if (Status wal = db_->exec(kWalMode); !wal) return Error::io("Failed to set WAL mode: " + wal.error().text());
    if (Status made = db_->exec(kCreateOrdersTable); !made) {
      return Error::io("Failed to create orders table: " + made.error().text());
    }
    latency_.emplace(db_->get());
    if (Status made = latency_->create(); !made) {
      return Error::io("Failed to create order_latency table: " + made.error().message());
    }
    return {};
  }

  // Whatever arrived meanwhile is written as one transaction: under an
  // order storm a commit (and its sync) per row costs far more than the
  // rows. A failed BEGIN leaves each row its own transaction, as before.
  void begin() { in_transaction_ = db_->exec("BEGIN;").ok(); }
  void commit() {
    if (!in_transaction_) return;
    in_transaction_ = false;
    Status committed = db_->exec("COMMIT;");
    if (committed) return;
    report_failure("commit error", committed.error().text());
    (void)db_->exec("ROLLBACK;");
  }

  void write_latency(const OrderLatency& latency) {
    if (Status written = latency_->write(latency); !written) {
      report_failure("latency insert error", written.error().message());
    }
  }

  void insert(const std::string& account_id, const Order& order) {
    if (!insert_) {
      Result<SqliteStatement> prepared = db_->prepare(kInsertOrder);
      if (!prepared) return report_failure("insert error", prepared.error().text());
      insert_.emplace(std::move(*prepared));
    }
    const std::optional<int64_t> final_status =
        order.final_status ? std::optional<int64_t>(*order.final_status ? 1 : 0) : std::nullopt;
    Status written = insert_->text(1, account_id)
                         .text(2, order.order_id)
                         .text(3, order.order_chain_id)
                         .integer(4, order.version)
                         .text(5, order.instrument)
                         .text(6, order.side)
                         .text(7, order.order_type)
                         .text(8, order.status)
                         .integer(9, final_status)
                         .real(10, order.quantity)
                         .real(11, order.limit_price)
                         .real(12, order.average_price)
                         .real(13, order.filled_quantity)
                         .text(14, order.tif)
                         .text(15, order.issue_time)
                         .text(16, order.transaction_time)
                         .text(17, render(order))
                         .run();
    if (!written) report_failure("insert error", written.error().text());
  }

 private:
  static std::string render(const Order& order) {
    try {
      return dump_json(to_json(order));
    } catch (...) {
      return "";  // an order that cannot be rendered still gets its row
    }
  }

  // Every failed write is logged; only the first reaches the caller.
  void report_failure(const char* what, const std::string& reason) {
    log::line(std::string("[order-logger] ") + what + ": " + reason);
    if (reported_ || !on_failure_) return;
    reported_ = true;
    on_failure_(reason);
  }

  // Destroyed in reverse: the statements before the connection.
  std::optional<SqliteDb> db_;
  std::optional<SqliteStatement> insert_;
  std::optional<LatencyJournal> latency_;
  bool in_transaction_ = false;
  const JournalFailure on_failure_;
  bool reported_ = false;
};

// Answers every flush request still queued once the thread stops, so a
// waiting window close is released at once.
void release_flushes(Receiver<LogEvent>& receiver) {
  LogEvent event;
  while (receiver.try_recv(event) == RecvStatus::Value) {
    if (auto* f = std::get_if<OrderLogger::Flush>(&event)) f->signal->set();
  }
}

// The next event of the open transaction: one already queued, or, while
// nobody waits on a flush, one that comes before `until`.
RecvStatus next_event(Receiver<LogEvent>& receiver, bool may_wait, std::chrono::steady_clock::time_point until,
                      LogEvent& event) {
  RecvStatus status = receiver.try_recv(event);
  if (status != RecvStatus::Timeout || !may_wait) return status;
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return RecvStatus::Timeout;
  return receiver.recv_timeout(left, event);
}

// `opened` learns how the open went before any event is taken.
void run(Receiver<LogEvent> receiver, std::filesystem::path path, std::promise<Status> opened,
         JournalFailure on_failure) {
  pthread_setname_np(pthread_self(), "order-logger");
  Journal journal(std::move(on_failure));
  if (Status status = journal.open(path); !status) {
    log::line("[order-logger] thread error: " + status.error().text());
    opened.set_value(status);
    release_flushes(receiver);
    return;
  }
  opened.set_value({});
  log::line("[order-logger] started, db=" + path.string());
  LogEvent event;
  bool running = true;
  while (running && receiver.recv(event) == RecvStatus::Value) {
    // A flush is answered once what came before it is committed.
    std::vector<std::shared_ptr<FlushSignal>> flushed;
    journal.begin();
    const auto gathered_until = std::chrono::steady_clock::now() + kGatherWindow;
    for (int taken = 1;; ++taken) {
      if (auto* batch = std::get_if<OrderLogger::Batch>(&event)) {
        for (const Order& order : batch->orders) journal.insert(batch->account_id, order);
      } else if (auto* latency = std::get_if<OrderLatency>(&event)) {
        journal.write_latency(*latency);
      } else if (auto* flush = std::get_if<OrderLogger::Flush>(&event)) {
        flushed.push_back(flush->signal);
      } else {
        running = false;  // shutdown
        break;
      }
      if (taken >= kMaxEventsPerTransaction || next_event(receiver, flushed.empty(), gathered_until, event) != RecvStatus::Value) break;
    }
    journal.commit();
    for (const auto& signal : flushed) signal->set();
  }
  log::line("[order-logger] shutting down");
  release_flushes(receiver);
}

}  // namespace

Result<OrderLogger> OrderLogger::start(const std::filesystem::path& db_path, JournalFailure on_failure) {
  auto [sender, receiver] = make_channel<LogEvent>();
  std::promise<Status> opened;
  std::future<Status> open_status = opened.get_future();
  try {
    std::thread(run, std::move(receiver), db_path, std::move(opened), std::move(on_failure)).detach();
  } catch (const std::system_error& e) {
    return Error::io(std::string("Failed to spawn order-logger thread: ") + e.what());
  }
  if (Status status = open_status.get(); !status) return status.error();
  return OrderLogger(std::move(sender));
}

void OrderLogger::log_orders(const std::string& account_id, const std::vector<Order>& orders) const {
  if (orders.empty()) return;
  sender_.send(Batch{account_id, orders});
}

void OrderLogger::log_latency(OrderLatency latency) const { sender_.send(std::move(latency)); }

void OrderLogger::shutdown() const { sender_.send(Shutdown{}); }

bool OrderLogger::flush(std::chrono::milliseconds timeout) const {
  auto signal = std::make_shared<FlushSignal>();
  if (!sender_.send(Flush{signal})) return true;  // the thread has ended; nothing more will be written
  return signal->wait(timeout);
}

}  // namespace orvane::gui
