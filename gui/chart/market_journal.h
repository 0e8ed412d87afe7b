// The market journal: every trade print the sessions report is folded into
// its symbol's one-minute bars (gui/chart/bar_builder.h, duplicates
// counted once) and kept in the SQLite file market.db beside the order
// journal, with the last kJournalTapePrints prints of each symbol, so a
// chart of today survives a restart of the program. For brokers that keep
// no bar history of their own (dxTrade).
//
// A MarketJournal is the sending end of its thread's queue ("market-journal"):
// record() never blocks and never fails, so a slow disk never holds up the
// stream. The thread gathers what arrives within kJournalGather into one
// transaction; a bar is stored with its final state of that transaction
// (one row per symbol and minute, replaced, never added twice). Write
// failures are logged ("[market-journal] ..."), never raised.
//
// One symbol at a time may be watched: the thread answers a watch, in queue
// order, with what it holds then, and from then on hands every print of
// that symbol that counted to the watcher, with the bar it changed. The
// callbacks run on the journal's thread and must return at once.
//
// Thread-safe: every member may be called from any thread. Destroying the
// journal writes what is queued, closes the file and joins the thread.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/bars.h"
#include "core/base/channel.h"
#include "core/base/error.h"

namespace orvane::gui {

inline constexpr const char* kMarketJournalFile = "market.db";
// A journal kept in memory only, for a session without a folder of its own.
inline constexpr const char* kInMemory = ":memory:";
// The prints kept per symbol, for the tape.
inline constexpr std::size_t kJournalTapePrints = 200;
// How long a transaction stays open for what follows its first print. A
// commit syncs the file; one per print would cost the thread far more
// than the prints. Prints reach the file no later than this.
inline constexpr std::chrono::milliseconds kJournalGather{50};

struct JournalWatch {
  // First, once: the symbol's bars from the watch's `from_s` on, oldest
  // first, and its kept prints from then on, oldest first.
  std::function<void(std::vector<Bar> bars, std::vector<TradePrint> prints)> loaded;
  // Then every print of the symbol that counted, with the bar it changed.
  std::function<void(const Bar& bar, const TradePrint& print)> printed;
};

class MarketJournal {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Opens (or creates) the file, owner-only like its folder, drops the
  // bars and prints from before the last five trading days
  // (gui/chart/trading_day.h, by `clock`), and starts the thread. Io error
  // "Failed to open market journal: {reason}" (the thread is then not
  // started).
  static Result<std::unique_ptr<MarketJournal>> open(const std::filesystem::path& path, Clock clock);

  ~MarketJournal();
  MarketJournal(const MarketJournal&) = delete;
  MarketJournal& operator=(const MarketJournal&) = delete;

  void record(TradePrint print);

  // Watches `symbol` instead of the symbol watched before.
  void watch(std::string symbol, int64_t from_s, JournalWatch watch);
  void unwatch();

  // Waits up to `timeout` for everything queued so far to be written.
  // True when it was.
  bool flush(std::chrono::milliseconds timeout);

  struct Event;  // the queue's items (market_journal.cpp)

 private:
  MarketJournal() = default;

  Sender<std::shared_ptr<Event>> sender_;
  std::thread thread_;
};

}  // namespace orvane::gui
