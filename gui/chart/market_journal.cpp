/*
 * Folds trade prints into per-minute bars and a short tape for each symbol, keeps both in SQLite,
 * and feeds one watcher from the same state. The public methods just queue events; a single thread
 * takes them, so the store needs no lock and prints, watches and flushes take effect in queue
 * order. That thread gathers events into a batch, updates its in-memory books at once, writes the
 * changed rows in one transaction, and answers flushes after the commit. A symbol's book is read
 * from the file when the symbol first comes up. Pruning happens once, on opening.
 */
#include "gui/chart/market_journal.h"

#include <pthread.h>

#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "core/base/file.h"
#include "core/base/flush_signal.h"
#include "core/base/log.h"
#include "gui/chart/bar_builder.h"
#include "gui/chart/trading_day.h"
#include "gui/journal/sqlite_db.h"

namespace orvane::gui {

namespace {

// One row per symbol and minute; first_ms/last_ms let a late print fold in
// right after a restart.
const char* const kCreateTables =
    "CREATE TABLE IF NOT EXISTS bars ("
    " symbol TEXT NOT NULL, start_s INTEGER NOT NULL,"
    " open REAL NOT NULL, high REAL NOT NULL, low REAL NOT NULL, close REAL NOT NULL, volume REAL NOT NULL,"
    " first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL,"
    " PRIMARY KEY (symbol, start_s)) WITHOUT ROWID;"
    // A ring of kJournalTapePrints slots per symbol; seq orders them.
    "CREATE TABLE IF NOT EXISTS prints ("
    " symbol TEXT NOT NULL, slot INTEGER NOT NULL, seq INTEGER NOT NULL,"
    " time_ms INTEGER NOT NULL, price REAL NOT NULL, size REAL NOT NULL,"
    " PRIMARY KEY (symbol, slot)) WITHOUT ROWID;";

// Replaces the whole row, so the bar written must carry its full totals, not just what the latest
// batch added.
const char* const kUpsertBar =
    "INSERT OR REPLACE INTO bars (symbol, start_s, open, high, low, close, volume, first_ms, last_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// The key is (symbol, slot), so a print landing in a used slot overwrites the older one and the
// table stays bounded without deletes.
const char* const kPutPrint =
    "INSERT OR REPLACE INTO prints (symbol, slot, seq, time_ms, price, size) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
const char* const kSelectBars =
    "SELECT start_s, open, high, low, close, volume, first_ms, last_ms FROM bars"
    " WHERE symbol = ?1 AND start_s >= ?2 ORDER BY start_s";
// Ordered by seq because slot order stops matching age once the ring wraps: seq kJournalTapePrints
// sits in slot 0, ahead of seq 1 in slot 1.
const char* const kSelectPrints = "SELECT seq, time_ms, price, size FROM prints WHERE symbol = ?1 ORDER BY seq";

// Bounds how much one failed commit can take with it.
constexpr int kMaxEventsPerTransaction = 2000;

struct Watch {
  std::string symbol;
  int64_t from_s;
  JournalWatch watch;
};
struct Unwatch {};
struct Flush {
  // Shared with the waiter, which may time out and leave before the thread sets the signal.
  std::shared_ptr<FlushSignal> signal;
};
struct Shutdown {};

}  // namespace

// What travels through the channel; the type of the item held decides what run() does with it.
struct MarketJournal::Event {
  std::variant<TradePrint, Watch, Unwatch, Flush, Shutdown> item;
};

namespace {

using EventPtr = std::shared_ptr<MarketJournal::Event>;

// What the thread holds of one symbol: its bars since the kept days began
// and its kept prints.
struct SymbolBook {
  BarBuilder builder;
  std::deque<TradePrint> tape;  // oldest first, at most kJournalTapePrints
  // Carries on across restarts from the highest seq in the file, so new prints sort after the
  // stored ones.
  int64_t next_seq = 0;
};

// The connection and everything the thread keeps; thread-confined once
// the thread runs.
class Store {
 public:
  Store(SqliteDb db, int64_t keep_from_s) : db_(std::move(db)), keep_from_s_(keep_from_s) {}

  // If BEGIN fails the flag stays false; commit() then still runs its writes, each committed by
  // SQLite on its own, and skips COMMIT.
  void begin() { in_transaction_ = exec("BEGIN;"); }

  // Writes the bars and prints changed since begin().
  void commit() {
    // Both statements are prepared once, on the first commit, and kept as a pair. If either fails,
    // this and every later commit drops its batch instead of letting it grow, while the books in
    // memory go on serving the watcher.
    if (!statements_tried_) {
      statements_tried_ = true;
      Result<SqliteStatement> upsert = db_.prepare(kUpsertBar);
      Result<SqliteStatement> put_print = db_.prepare(kPutPrint);
      if (upsert && put_print) {
        upsert_.emplace(std::move(*upsert));
        put_print_.emplace(std::move(*put_print));
      }
    }
    if (!upsert_ || !put_print_) {
      failed("prepare error");
      dirty_bars_.clear();
      new_prints_.clear();
      if (in_transaction_) exec("ROLLBACK;");
      in_transaction_ = false;
      return;
    }
    // The map holds the latest state per bar, so 500 prints within one minute cost one row here.
    for (const auto& [key, r] : dirty_bars_) {
      bool done = upsert_->text(1, key.first)
                      .integer(2, r.bar.start_s)
                      .real(3, r.bar.open)
                      .real(4, r.bar.high)
                      .real(5, r.bar.low)
                      .real(6, r.bar.close)
                      .real(7, r.bar.volume)
                      .integer(8, r.first_ms)
                      .integer(9, r.last_ms)
                      .run()
                      .ok();
      if (!done) failed("bar write error");
    }
    // In the order recorded: when a batch holds more prints of a symbol than the ring has slots,
    // the newer one must be written last to win its slot.
    for (const auto& [seq, p] : new_prints_) {
      bool done = put_print_->text(1, p.symbol)
                      .integer(2, seq % static_cast<int64_t>(kJournalTapePrints))
                      .integer(3, seq)
                      .integer(4, p.time_ms)
                      .real(5, p.price)
                      .real(6, p.size)
                      .run()
                      .ok();
      if (!done) failed("print write error");
    }
    // Cleared even when a write failed. A lost bar row is written in full again with that bar's
    // next accepted print, since the book still holds it.
    dirty_bars_.clear();
    new_prints_.clear();
    if (!in_transaction_) return;
    in_transaction_ = false;
    if (!exec("COMMIT;")) {
      // Logged before the ROLLBACK, which could change the connection's last error. Without the
      // ROLLBACK a transaction left open by the failed COMMIT would make the next BEGIN fail.
      failed("commit error");
      exec("ROLLBACK;");
    }
  }

  void record(const TradePrint& print) {
    SymbolBook& book = book_of(print.symbol);
    std::optional<RecordedBar> changed = book.builder.add(print);
    // A print the builder does not take leaves no trace: no row, no tape entry, no call to the
    // watcher.
    if (!changed) return;
    dirty_bars_[{print.symbol, changed->bar.start_s}] = *changed;
    new_prints_.emplace_back(book.next_seq++, print);
    book.tape.push_back(print);
    if (book.tape.size() > kJournalTapePrints) book.tape.pop_front();
    // Runs on the journal's thread before the batch is committed, so a slow callback holds up
    // recording, and the watcher may see a print that is not yet in the file.
    if (watch_ && watch_->symbol == print.symbol && watch_->watch.printed) watch_->watch.printed(changed->bar, print);
  }

  // Hands over the history first and installs the watch after it, both between two prints on the
  // same thread, so the watcher neither misses a print nor gets one twice. A new watch replaces
  // the former one.
  void watch(Watch w) {
    SymbolBook& book = book_of(w.symbol);
    std::vector<TradePrint> prints;
    for (const TradePrint& p : book.tape) {
      // Watches count in seconds, prints in milliseconds: from_s 1,700,000,000 keeps prints from
      // 1,700,000,000,000 on.
      if (p.time_ms >= w.from_s * 1000) prints.push_back(p);
    }
    if (w.watch.loaded) w.watch.loaded(book.builder.bars_since(w.from_s), std::move(prints));
    watch_ = std::move(w);
  }
  void unwatch() { watch_.reset(); }

 private:
  // Reads the file on the first miss only; no unwritten change of the symbol can exist then, so
  // the file is complete for it. References into a std::map stay valid as other symbols are added.
  SymbolBook& book_of(const std::string& symbol) {
    auto it = books_.find(symbol);
    if (it != books_.end()) return it->second;
    SymbolBook& book = books_.emplace(symbol, SymbolBook{BarBuilder(keep_from_s_), {}, 0}).first->second;
    load(symbol, book);
    return book;
  }

  // What the file holds of the symbol; what cannot be read starts empty.
  void load(const std::string& symbol, SymbolBook& book) {
    std::vector<RecordedBar> bars;
    if (Result<SqliteStatement> select_bars = db_.prepare(kSelectBars)) {
      SqliteStatement& s = *select_bars;
      s.text(1, symbol).integer(2, keep_from_s_);
      while (s.next_row()) {
        Bar b{s.column_int64(0), s.column_double(1), s.column_double(2),
              s.column_double(3), s.column_double(4), s.column_double(5)};
        bars.push_back(RecordedBar{b, s.column_int64(6), s.column_int64(7)});
      }
    } else {
      failed("bar read error");
    }
    if (Result<SqliteStatement> select_prints = db_.prepare(kSelectPrints)) {
      SqliteStatement& s = *select_prints;
      s.text(1, symbol);
      while (s.next_row()) {
        // Rows come in ascending seq, so the last one leaves this one past the highest: rows 7, 8,
        // 9 give 10. With no rows it stays 0.
        book.next_seq = s.column_int64(0) + 1;
        // The fields are not in column order: the time is column 1 but goes last.
        book.tape.push_back(TradePrint{symbol, s.column_double(2), s.column_double(3), s.column_int64(1)});
      }
    } else {
      failed("print read error");
    }
    book.builder.seed(std::move(bars), {book.tape.begin(), book.tape.end()});
  }

  bool exec(const char* sql) { return db_.exec(sql).ok(); }
  void failed(const char* what) { log::line(std::string("[market-journal] ") + what + ": " + db_.last_error()); }

  // Destroyed in reverse: the statements before the connection.
  SqliteDb db_;
  // Fixed when the journal opens; the same limit prunes the file, selects the bars to load and is
  // given to each builder.
  const int64_t keep_from_s_;
  bool in_transaction_ = false;
  bool statements_tried_ = false;
  std::optional<SqliteStatement> upsert_;
  std::optional<SqliteStatement> put_print_;
  std::map<std::string, SymbolBook> books_;
  // Keyed by symbol and start_s, emptied by each commit().
  std::map<std::pair<std::string, int64_t>, RecordedBar> dirty_bars_;
  std::vector<std::pair<int64_t, TradePrint>> new_prints_;
  std::optional<Watch> watch_;
};

// Opens the file and drops what is older than `keep_from_s`. The journal
// records what the account trades: the folder and the files are the user's
// alone, the -wal and -shm files included.
Result<SqliteDb> open_file(const std::filesystem::path& path, int64_t keep_from_s) {
  auto fail = [](const std::string& reason) { return Error::io("Failed to open market journal: " + reason); };
  // The folder and files are made private before SQLite opens them, so it does not create them
  // with default permissions. An in-memory journal has none.
  if (path != kInMemory) {
    if (Status made = create_private_directories(path.parent_path()); !made) return fail(made.error().text());
    if (Status made = make_private_db_files(path); !made) return fail(made.error().text());
  }
  Result<SqliteDb> db = SqliteDb::open(path);
  if (!db) return fail(db.error().text());
  std::string prune = "DELETE FROM bars WHERE start_s < " + std::to_string(keep_from_s) +
                      "; DELETE FROM prints WHERE time_ms < " + std::to_string(keep_from_s * 1000) + ";";
  // The order matters: the deletes in the prune need the tables to exist, which they do not yet in
  // a new file.
  for (const char* sql : {kWalMode, kCreateTables, prune.c_str()}) {
    if (Status done = db->exec(sql); !done) return fail(done.error().text());
  }
  return db;
}

// Answers every flush still queued once the thread stops.
void release_flushes(Receiver<EventPtr>& receiver) {
  EventPtr event;
  // Without this a flush queued behind the shutdown would wait out its whole timeout.
  while (receiver.try_recv(event) == RecvStatus::Value) {
    if (auto* f = std::get_if<Flush>(&event->item)) f->signal->set();
  }
}

RecvStatus next_event(Receiver<EventPtr>& receiver, bool may_wait, std::chrono::steady_clock::time_point until,
                      EventPtr& event) {
  // Takes what is already queued even after the deadline, so a busy queue fills the batch up to
  // kMaxEventsPerTransaction. The deadline limits just the waiting on an empty queue.
  RecvStatus status = receiver.try_recv(event);
  if (status != RecvStatus::Timeout || !may_wait) return status;
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return RecvStatus::Timeout;
  return receiver.recv_timeout(left, event);
}

// The outer recv() waits with no transaction open; the first event starts a batch, which ends at
// the size limit, when nothing more comes in time, or at shutdown.
void run(Receiver<EventPtr> receiver, std::unique_ptr<Store> store) {
  // Linux allows 16 bytes including the terminator; this name takes 15.
  pthread_setname_np(pthread_self(), "market-journal");
  EventPtr event;
  bool running = true;
  while (running && receiver.recv(event) == RecvStatus::Value) {
    std::vector<std::shared_ptr<FlushSignal>> flushed;
    store->begin();
    const auto gathered_until = std::chrono::steady_clock::now() + kJournalGather;
    for (int taken = 1;; ++taken) {
      if (auto* print = std::get_if<TradePrint>(&event->item)) {
        store->record(*print);
      } else if (auto* w = std::get_if<Watch>(&event->item)) {
        store->watch(std::move(*w));
      } else if (std::holds_alternative<Unwatch>(event->item)) {
        store->unwatch();
      } else if (auto* flush = std::get_if<Flush>(&event->item)) {
        // Set after the commit, not here. Once one is held, next_event() stops waiting for more
        // events, so the flusher is not kept for the gather time.
        flushed.push_back(flush->signal);
      } else {
        // Leaves the inner loop only, so the prints taken before the shutdown in this batch are
        // still committed below.
        running = false;  // shutdown
        break;
      }
      if (taken >= kMaxEventsPerTransaction ||
          next_event(receiver, flushed.empty(), gathered_until, event) != RecvStatus::Value) {
        break;
      }
    }
    store->commit();
    for (const auto& signal : flushed) signal->set();
  }
  // Closes the database before the remaining flushes are answered.
  store.reset();
  release_flushes(receiver);
}

EventPtr make_event(auto item) {
  auto e = std::make_shared<MarketJournal::Event>();
  e->item = std::move(item);
  return e;
}

}  // namespace

// File and time zone errors are met on the caller's thread and returned; once the thread runs,
// storage errors are just logged.
Result<std::unique_ptr<MarketJournal>> MarketJournal::open(const std::filesystem::path& path, Clock clock) {
  std::optional<int64_t> keep_from = journal_keep_from_s(clock());
  if (!keep_from) return Error::io("Failed to open market journal: the New York time zone cannot be read");
  Result<SqliteDb> db = open_file(path, *keep_from);
  if (!db) return db.error();
  auto store = std::make_unique<Store>(std::move(*db), *keep_from);
  auto [sender, receiver] = make_channel<EventPtr>();
  std::unique_ptr<MarketJournal> journal(new MarketJournal());
  journal->sender_ = std::move(sender);
  try {
    journal->thread_ = std::thread(run, std::move(receiver), std::move(store));
  } catch (const std::system_error& e) {
    // The journal is destroyed on this return with no thread started, which is why the destructor
    // checks joinable().
    return Error::io(std::string("Failed to open market journal: ") + e.what());
  }
  log::line("[market-journal] started, db=" + path.string());
  return journal;
}

MarketJournal::~MarketJournal() {
  // Queued behind the prints already sent, so the join below returns after those have been through
  // a commit.
  sender_.send(make_event(Shutdown{}));
  if (!thread_.joinable()) return;
  // A watcher's callback may hold the last owner; the thread cannot wait
  // for itself, and ends on its own after the shutdown.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

void MarketJournal::record(TradePrint print) { sender_.send(make_event(std::move(print))); }

// Returns at once; both callbacks are called later, on the journal's thread.
void MarketJournal::watch(std::string symbol, int64_t from_s, JournalWatch watch) {
  sender_.send(make_event(Watch{std::move(symbol), from_s, std::move(watch)}));
}

void MarketJournal::unwatch() { sender_.send(make_event(Unwatch{})); }

// Covers what was queued before it. A refused send means the thread no longer takes events, so
// there is nothing to wait for and the answer is true.
bool MarketJournal::flush(std::chrono::milliseconds timeout) {
  auto signal = std::make_shared<FlushSignal>();
  if (!sender_.send(make_event(Flush{signal}))) return true;
  return signal->wait(timeout);
}

}  // namespace orvane::gui
