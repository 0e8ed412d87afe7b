/*
 * Keeps trade bars and recent prints in SQLite through one background thread. Public calls wrap
 * their arguments in an event and send it down a channel; run() takes the events one by one and
 * hands them to a Store, which alone uses the connection while the thread runs. Events are
 * gathered into batches with one transaction a batch, and flush signals are set after that batch's
 * commit step. A symbol's history is read from the file on first use and served from memory
 * afterwards. Watch callbacks run on the journal thread, so a slow one delays recording.
 */
#include "gui/market_journal.h"

#include <pthread.h>
#include <sqlite3.h>

#include <deque>
#include <map>
#include <optional>
#include <system_error>
#include <variant>

#include "core/file.h"
#include "core/flush_signal.h"
#include "core/log.h"
#include "gui/chart/bar_builder.h"
#include "gui/chart/trading_day.h"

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

// The key is symbol and start_s, so saving a bar again replaces its earlier row; a bar can be
// written many times while it grows.
const char* const kUpsertBar =
    "INSERT OR REPLACE INTO bars (symbol, start_s, open, high, low, close, volume, first_ms, last_ms)"
    " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
const char* const kPutPrint =
    "INSERT OR REPLACE INTO prints (symbol, slot, seq, time_ms, price, size) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// load() reads the columns by position, so their order here and there must change together.
const char* const kSelectBars =
    "SELECT start_s, open, high, low, close, volume, first_ms, last_ms FROM bars"
    " WHERE symbol = ?1 AND start_s >= ?2 ORDER BY start_s";
const char* const kSelectPrints = "SELECT seq, time_ms, price, size FROM prints WHERE symbol = ?1 ORDER BY seq";

// Bounds how much one failed commit can take with it.
constexpr int kMaxEventsPerTransaction = 2000;
// The journal of an earlier window may still be closing.
constexpr int kBusyWaitMs = 1000;

struct Watch {
  std::string symbol;
  int64_t from_s;
  JournalWatch watch;
};
struct Unwatch {};
struct Flush {
  std::shared_ptr<FlushSignal> signal;
};
struct Shutdown {};

}  // namespace

// run() tests the alternatives in turn and treats whatever is left as Shutdown; a new alternative
// needs its own branch there, or it would stop the thread.
struct MarketJournal::Event {
  std::variant<TradePrint, Watch, Unwatch, Flush, Shutdown> item;
};

namespace {

using EventPtr = std::shared_ptr<MarketJournal::Event>;

// A statement, prepared once, reset after every use.
class Statement {
 public:
  // A failed prepare leaves stmt_ null, so ok() must be checked before anything is bound or run.
  Statement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  sqlite3_stmt* get() { return stmt_; }
  Statement& text(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so the string need not outlive the call.
    // Parameter numbers start at 1.
    sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& integer(int i, int64_t v) {
    sqlite3_bind_int64(stmt_, i, v);
    return *this;
  }
  Statement& real(int i, double v) {
    sqlite3_bind_double(stmt_, i, v);
    return *this;
  }
  // One step of a write; true when it was done.
  bool run() {
    bool done = sqlite3_step(stmt_) == SQLITE_DONE;
    reset();
    return done;
  }
  // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing the
  // old bindings keeps one row's values out of the next.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// What the thread holds of one symbol: its bars since the kept days began
// and its kept prints.
struct SymbolBook {
  BarBuilder builder;
  std::deque<TradePrint> tape;  // oldest first, at most kJournalTapePrints
  // The number the next print gets: one above the highest seq stored in the file, or 0 when it has
  // no rows for the symbol.
  int64_t next_seq = 0;
};

// The connection and everything the thread keeps; thread-confined once
// the thread runs.
class Store {
 public:
  Store(sqlite3* db, int64_t keep_from_s) : db_(db), keep_from_s_(keep_from_s) {}
  // The statements are finalized by hand because members are destroyed only after this body, and
  // sqlite3_close refuses to close a connection that still has live statements.
  ~Store() {
    upsert_.reset();
    put_print_.reset();
    sqlite3_close(db_);
  }

  // When BEGIN fails, the writes of the batch still run, each in SQLite's own automatic
  // transaction, and commit() then has nothing to close.
  void begin() { in_transaction_ = exec("BEGIN;"); }

  // Writes the bars and prints changed since begin().
  void commit() {
    // Prepared at the first commit and kept for later ones. A failed prepare is kept too, so it is
    // not tried again.
    if (!upsert_) upsert_.emplace(db_, kUpsertBar);
    if (!put_print_) put_print_.emplace(db_, kPutPrint);
    if (!upsert_->ok() || !put_print_->ok()) {
      failed("prepare error");
      dirty_bars_.clear();
      new_prints_.clear();
      if (in_transaction_) exec("ROLLBACK;");
      in_transaction_ = false;
      return;
    }
    // Holds the latest state of a bar once, however many prints touched it: 50 prints in one bar
    // since the last commit make one write.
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
                      .run();
      if (!done) failed("bar write error");
    }
    // The remainder picks the ring slot. With a ring of 100, seq 205 goes to slot 5 and replaces
    // seq 105, so the table stays bounded without deletes.
    for (const auto& [seq, p] : new_prints_) {
      bool done = put_print_->text(1, p.symbol)
                      .integer(2, seq % static_cast<int64_t>(kJournalTapePrints))
                      .integer(3, seq)
                      .integer(4, p.time_ms)
                      .real(5, p.price)
                      .real(6, p.size)
                      .run();
      if (!done) failed("print write error");
    }
    dirty_bars_.clear();
    new_prints_.clear();
    if (!in_transaction_) return;
    in_transaction_ = false;
    // A failed COMMIT can leave the transaction open, and the next BEGIN would then fail; the
    // rollback clears the way.
    if (!exec("COMMIT;")) {
      failed("commit error");
      exec("ROLLBACK;");
    }
  }

  // Folds the print into its symbol's bar and queues both for commit(). A print for which the
  // builder reports no change is dropped whole: it gets no seq, no place on the tape and no
  // callback. The watcher is told before the batch is committed, so what it sees may not be on
  // disk yet.
  void record(const TradePrint& print) {
    SymbolBook& book = book_of(print.symbol);
    std::optional<RecordedBar> changed = book.builder.add(print);
    if (!changed) return;
    dirty_bars_[{print.symbol, changed->bar.start_s}] = *changed;
    new_prints_.emplace_back(book.next_seq++, print);
    book.tape.push_back(print);
    if (book.tape.size() > kJournalTapePrints) book.tape.pop_front();
    if (watch_ && watch_->symbol == print.symbol && watch_->watch.printed) watch_->watch.printed(changed->bar, print);
  }

  // Hands over the history first and installs the watch afterwards. Both happen within one event
  // on one thread, so no print can fall between the snapshot and the first `printed` call, or
  // appear in both. An earlier watch is replaced.
  void watch(Watch w) {
    SymbolBook& book = book_of(w.symbol);
    std::vector<TradePrint> prints;
    for (const TradePrint& p : book.tape) {
      // from_s is in seconds and prints are in milliseconds: a from_s of 1700000000 keeps prints
      // from 1700000000000 on, that one included.
      if (p.time_ms >= w.from_s * 1000) prints.push_back(p);
    }
    if (w.watch.loaded) w.watch.loaded(book.builder.bars_since(w.from_s), std::move(prints));
    watch_ = std::move(w);
  }
  void unwatch() { watch_.reset(); }

 private:
  SymbolBook& book_of(const std::string& symbol) {
    auto it = books_.find(symbol);
    if (it != books_.end()) return it->second;
    // The book goes into the map before it is filled, so a symbol is loaded once even when the
    // reads fail. References to map elements stay valid as other symbols are added.
    SymbolBook& book = books_.emplace(symbol, SymbolBook{BarBuilder(keep_from_s_), {}, 0}).first->second;
    load(symbol, book);
    return book;
  }

  // What the file holds of the symbol; what cannot be read starts empty.
  void load(const std::string& symbol, SymbolBook& book) {
    std::vector<RecordedBar> bars;
    Statement select_bars(db_, kSelectBars);
    if (select_bars.ok()) {
      select_bars.text(1, symbol).integer(2, keep_from_s_);
      sqlite3_stmt* s = select_bars.get();
      while (sqlite3_step(s) == SQLITE_ROW) {
        Bar b{sqlite3_column_int64(s, 0), sqlite3_column_double(s, 1), sqlite3_column_double(s, 2),
              sqlite3_column_double(s, 3), sqlite3_column_double(s, 4), sqlite3_column_double(s, 5)};
        bars.push_back(RecordedBar{b, sqlite3_column_int64(s, 6), sqlite3_column_int64(s, 7)});
      }
    } else {
      failed("bar read error");
    }
    Statement select_prints(db_, kSelectPrints);
    if (select_prints.ok()) {
      select_prints.text(1, symbol);
      sqlite3_stmt* s = select_prints.get();
      while (sqlite3_step(s) == SQLITE_ROW) {
        // Rows come in seq order, so the last one leaves next_seq above them all and the tape
        // oldest first.
        book.next_seq = sqlite3_column_int64(s, 0) + 1;
        book.tape.push_back(
            TradePrint{symbol, sqlite3_column_double(s, 2), sqlite3_column_double(s, 3), sqlite3_column_int64(s, 1)});
      }
    } else {
      failed("print read error");
    }
    // The builder gets a copy of the prints, since the book keeps its tape.
    book.builder.seed(std::move(bars), {book.tape.begin(), book.tape.end()});
  }

  bool exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
  void failed(const char* what) { log::line(std::string("[market-journal] ") + what + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  const int64_t keep_from_s_;
  bool in_transaction_ = false;
  std::optional<Statement> upsert_;
  std::optional<Statement> put_print_;
  std::map<std::string, SymbolBook> books_;
  // Keyed by symbol and bar start.
  std::map<std::pair<std::string, int64_t>, RecordedBar> dirty_bars_;
  std::vector<std::pair<int64_t, TradePrint>> new_prints_;
  // At most one watch is held, for one symbol.
  std::optional<Watch> watch_;
};

bool exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

// Opens the file and drops what is older than `keep_from_s`. The journal
// records what the account trades: the folder and the files are the user's
// alone, the -wal and -shm files included.
Result<sqlite3*> open_file(const std::filesystem::path& path, int64_t keep_from_s) {
  auto fail = [](const std::string& reason) { return Error::io("Failed to open market journal: " + reason); };
  if (path != kInMemory) {
    if (Status made = create_private_directories(path.parent_path()); !made) return fail(made.error().text());
    // The main file is made before SQLite opens it, so SQLite does not create it with default
    // permissions. The side files are handled only if they exist already; SQLite gives new ones
    // the permissions of the main file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      IfMissing missing = *suffix == '\0' ? IfMissing::kCreate : IfMissing::kSkip;
      if (Status made = make_private_file(path.string() + suffix, missing); !made) return fail(made.error().text());
    }
  }
  sqlite3* db = nullptr;
  // NOMUTEX drops SQLite's own locking on the connection, which is sound only while one thread at
  // a time uses it: the opener first, then the journal thread.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which must be closed. The message belongs to
    // that handle, so it is copied first.
    std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    return fail(reason);
  }
  // Set before the first statements, as these may already meet a lock.
  sqlite3_busy_timeout(db, kBusyWaitMs);
  std::string prune = "DELETE FROM bars WHERE start_s < " + std::to_string(keep_from_s) +
                      "; DELETE FROM prints WHERE time_ms < " + std::to_string(keep_from_s * 1000) + ";";
  if (!exec(db, "PRAGMA journal_mode=WAL;") || !exec(db, kCreateTables) || !exec(db, prune.c_str())) {
    std::string reason = sqlite3_errmsg(db);
    sqlite3_close(db);
    return fail(reason);
  }
  return db;
}

// Answers every flush still queued once the thread stops.
void release_flushes(Receiver<EventPtr>& receiver) {
  EventPtr event;
  while (receiver.try_recv(event) == RecvStatus::Value) {
    if (auto* f = std::get_if<Flush>(&event->item)) f->signal->set();
  }
}

// Takes a queued event at once, even past `until`, so a backlog is drained without waiting. Only
// an empty queue leads to a wait, and then just for the time left and if `may_wait` allows it.
RecvStatus next_event(Receiver<EventPtr>& receiver, bool may_wait, std::chrono::steady_clock::time_point until,
                      EventPtr& event) {
  RecvStatus status = receiver.try_recv(event);
  if (status != RecvStatus::Timeout || !may_wait) return status;
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return RecvStatus::Timeout;
  return receiver.recv_timeout(left, event);
}

void run(Receiver<EventPtr> receiver, std::unique_ptr<Store> store) {
  // Linux limits thread names to 15 characters; this one has 14.
  pthread_setname_np(pthread_self(), "market-journal");
  EventPtr event;
  bool running = true;
  while (running && receiver.recv(event) == RecvStatus::Value) {
    std::vector<std::shared_ptr<FlushSignal>> flushed;
    store->begin();
    const auto gathered_until = std::chrono::steady_clock::now() + kJournalGather;
    // Starts at 1 because recv() above has already taken the first event of the batch.
    for (int taken = 1;; ++taken) {
      if (auto* print = std::get_if<TradePrint>(&event->item)) {
        store->record(*print);
      } else if (auto* w = std::get_if<Watch>(&event->item)) {
        store->watch(std::move(*w));
      } else if (std::holds_alternative<Unwatch>(event->item)) {
        store->unwatch();
      } else if (auto* flush = std::get_if<Flush>(&event->item)) {
        flushed.push_back(flush->signal);
      } else {
        running = false;  // shutdown
        break;
      }
      // The limit is tested first: asking for another event and then leaving the loop would lose
      // it. Once a flush is in the batch there is no more waiting, so its caller is answered as
      // soon as the queue is empty.
      if (taken >= kMaxEventsPerTransaction ||
          next_event(receiver, flushed.empty(), gathered_until, event) != RecvStatus::Value) {
        break;
      }
    }
    store->commit();
    for (const auto& signal : flushed) signal->set();
  }
  // The connection is closed before the remaining flushes are answered.
  store.reset();
  release_flushes(receiver);
}

EventPtr make_event(auto item) {
  auto e = std::make_shared<MarketJournal::Event>();
  e->item = std::move(item);
  return e;
}

}  // namespace

Result<std::unique_ptr<MarketJournal>> MarketJournal::open(const std::filesystem::path& path, Clock clock) {
  std::optional<int64_t> keep_from = journal_keep_from_s(clock());
  if (!keep_from) return Error::io("Failed to open market journal: the New York time zone cannot be read");
  Result<sqlite3*> db = open_file(path, *keep_from);
  if (!db) return db.error();
  auto store = std::make_unique<Store>(db.value(), *keep_from);
  auto [sender, receiver] = make_channel<EventPtr>();
  std::unique_ptr<MarketJournal> journal(new MarketJournal());
  journal->sender_ = std::move(sender);
  try {
    // If the thread cannot start, the store is destroyed with the arguments and closes the
    // connection; the journal's destructor then finds no joinable thread and returns.
    journal->thread_ = std::thread(run, std::move(receiver), std::move(store));
  } catch (const std::system_error& e) {
    return Error::io(std::string("Failed to open market journal: ") + e.what());
  }
  log::line("[market-journal] started, db=" + path.string());
  return journal;
}

MarketJournal::~MarketJournal() {
  sender_.send(make_event(Shutdown{}));
  if (!thread_.joinable()) return;
  // A watcher's callback may hold the last owner; the thread cannot wait
  // for itself, and ends on its own after the shutdown.
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
  else thread_.join();
}

void MarketJournal::record(TradePrint print) { sender_.send(make_event(std::move(print))); }

void MarketJournal::watch(std::string symbol, int64_t from_s, JournalWatch watch) {
  sender_.send(make_event(Watch{std::move(symbol), from_s, std::move(watch)}));
}

void MarketJournal::unwatch() { sender_.send(make_event(Unwatch{})); }

// Waits until the events sent before it have been through a commit. Calling it from a watch
// callback would block the very thread that sets the signal, until the timeout.
bool MarketJournal::flush(std::chrono::milliseconds timeout) {
  auto signal = std::make_shared<FlushSignal>();
  // A refused send means that nothing will receive the event, so there is nothing to wait for.
  if (!sender_.send(make_event(Flush{signal}))) return true;
  return signal->wait(timeout);
}

}  // namespace orvane::gui
