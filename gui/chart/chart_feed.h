// ChartFeed: the shell's side of the chart and the tape, for one symbol at
// a time (the order bar's), and the owner of the market journal.
//
// Where the bars come from: the broker's own (request_bars: BarsLoaded,
// then BarUpdated) when it has them; for a broker that refuses with a
// Configuration error (no bar history, as dxTrade) the market journal's,
// built from every print the sessions report (gui/chart/market_journal.h). The
// tape is the symbol's TradePrinted events (subscribe_prints), or the
// journal's prints.
//
// To the page, once open_chart has answered: "chart-bar" {symbol, bar} and
// "tape-prints" {symbol, prints}. They are coalesced: at most one flush per
// kChartFlushInterval, each with the latest state of every bar that
// changed since the last flush (oldest first, so the forming bar once,
// plus any bar that closed meanwhile) and the prints since then (at most
// kTapeLength, oldest first). A symbol printing 1,000 times a second so
// costs the page a few events per interval, never one per print.
//
// Thread-safe: one mutex for the state, never held across a broker call, a
// journal call that waits, or an emit; a second one serialises the broker
// calls of switching feeds. Takes no lock of the shell's, so the bridge
// may call it with or without the state lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bars.h"
#include "core/base/json.h"
#include "core/base/mutex.h"
#include "core/broker.h"
#include "gui/async/runtime.h"
#include "gui/chart/market_journal.h"
#include "gui/live/page_events.h"
#include "gui/shell_env.h"

namespace orvane::gui {

// {"symbol", "bar": {time, open, high, low, close, volume}}.
inline constexpr const char* kChartBar = "chart-bar";
// {"symbol", "prints": [{time (epoch ms), price, size}, ...]}.
inline constexpr const char* kTapePrints = "tape-prints";

// The tape and each tape event hold at most this many prints.
inline constexpr std::size_t kTapeLength = 200;
// Events for the page go out at most this often; a print waits at most
// this long before it is sent. The page draws the chart no more often
// (chart.js, DRAW_EVERY_MS), so sooner events would only queue there.
inline constexpr std::chrono::milliseconds kChartFlushInterval{250};
// How long open_chart waits for the broker's history before it answers
// without it; bars that come later reach the page as "chart-bar" events.
inline constexpr std::chrono::milliseconds kBarsWait{8000};

Json bar_json(const Bar& bar);
Json print_json(const TradePrint& print);

class ChartFeed : public std::enable_shared_from_this<ChartFeed> {
 public:
  // What the feed needs of the shell; a ShellContext holds the feed, so
  // the feed keeps these parts only, never the context.
  struct Links {
    Runtime rt;
    std::shared_ptr<EventEmitter> events;
    std::shared_ptr<const ShellEnv> env;
  };

  // --- the event bridge ---
  // A session's bridge starts on `broker`: the journal is opened on first
  // use (market.db beside the configuration file, or in memory when there
  // is no such place), and an open chart asks the new session for its
  // broker feeds again. Blocking (the journal's file); the bridge's thread.
  void session_started(const Links& links, std::shared_ptr<BrokerHandle> broker) EXCLUDES(mu_);
  // Every event the bridge takes. Prints go to the journal; the chart's
  // symbol's bars, prints and refusals to the chart.
  void forward(const BrokerEvent& event) EXCLUDES(mu_);
  // The bridge ends: waits briefly for the journal to write what it holds.
  void session_ended() EXCLUDES(mu_);

  // --- the commands (gui/commands/chart_commands.h) ---
  struct Opening {
    std::optional<Links> links;
    uint64_t generation = 0;
    std::string symbol;
    // The feeds to stop: the chart shown before, if any.
    std::optional<std::string> previous;
    bool previous_from_journal = false;
    std::shared_ptr<BrokerHandle> previous_broker;
    // The symbol was shown already, with its history: its feeds go on.
    bool keeps_feeds = false;
  };
  // Makes `symbol` the chart's. Nothing of an earlier chart reaches the
  // page from now on. The chart shown already, loaded and not refused,
  // keeps its feeds; until the answer its changes wait in it.
  Opening begin(const Links& links, const std::string& symbol, std::shared_ptr<BrokerHandle> broker)
      EXCLUDES(mu_);
  // Blocking: stops the previous feeds, starts the new ones and waits (at
  // most `wait`) for the history. Broker failures end up in the notice.
  void start_feeds(const Opening& opening, std::shared_ptr<BrokerHandle> broker,
                   std::chrono::milliseconds wait = kBarsWait) EXCLUDES(mu_, switch_mu_);
  // open_chart's answer for the opening, by the clock `now`; from then on
  // changes go to the page as events. Null when another chart was opened
  // (or the chart closed) meanwhile.
  Json answer(const Opening& opening, double tick_size, std::chrono::system_clock::time_point now) EXCLUDES(mu_);
  // Closes the chart; answers the feeds to stop (close_feeds).
  Opening end() EXCLUDES(mu_);
  // Blocking: stops the feeds of a chart that end() closed.
  void close_feeds(const Opening& opening) EXCLUDES(mu_, switch_mu_);

  // The symbol shown, if any.
  std::optional<std::string> symbol() const EXCLUDES(mu_);

 private:
  enum class Source { Broker, Journal };
  struct Chart {
    uint64_t generation = 0;
    std::string symbol;
    Source source = Source::Broker;
    std::shared_ptr<BrokerHandle> broker;
    int64_t day_start_s = 0;
    bool loaded = false;
    bool answered = false;
    std::optional<std::string> refusal;
    std::vector<Bar> bars;        // today's, oldest first
    std::deque<TradePrint> tape;  // oldest first
  };

  uint64_t current_generation() const EXCLUDES(mu_);
  void stop_feeds(const Opening& opening) REQUIRES(switch_mu_) EXCLUDES(mu_);
  Chart* current(uint64_t generation) REQUIRES(mu_);
  Chart* current_broker_chart(const std::string& symbol) REQUIRES(mu_);
  void loaded(Chart& chart, std::vector<Bar> bars, std::vector<TradePrint> prints) REQUIRES(mu_);
  void bar_changed(Chart& chart, const Bar& bar) REQUIRES(mu_);
  void printed(Chart& chart, const TradePrint& print) REQUIRES(mu_);
  // The journal, opened on first use; nothing when it cannot be opened.
  std::shared_ptr<MarketJournal> journal(const Links& links) EXCLUDES(mu_, journal_open_mu_);
  void use_journal(const Links& links, uint64_t generation) EXCLUDES(mu_, journal_open_mu_);
  void schedule() REQUIRES(mu_);
  void flush() EXCLUDES(mu_);

  // Held across the broker calls of one switch of feeds, never with mu_
  // held; taken before mu_.
  Mutex switch_mu_;
  // Held while the journal is opened (file I/O), never with mu_ held.
  Mutex journal_open_mu_;
  mutable Mutex mu_;
  std::condition_variable loaded_cv_;
  std::optional<Links> links_ GUARDED_BY(mu_);
  std::shared_ptr<MarketJournal> journal_ GUARDED_BY(mu_);
  bool journal_tried_ GUARDED_BY(mu_) = false;
  std::optional<Chart> chart_ GUARDED_BY(mu_);
  uint64_t next_generation_ GUARDED_BY(mu_) = 1;
  // For the page, since the last flush: bars by start_s, prints oldest first.
  std::vector<Bar> pending_bars_ GUARDED_BY(mu_);
  std::deque<TradePrint> pending_prints_ GUARDED_BY(mu_);
  bool flush_scheduled_ GUARDED_BY(mu_) = false;
  std::chrono::steady_clock::time_point last_flush_ GUARDED_BY(mu_){};
};

}  // namespace orvane::gui
