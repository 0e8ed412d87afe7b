// BarFeed: the chart feeds of one Interactive Brokers session: which
// request streams which symbol's one-minute bars or trade prints, and what
// a message of the connection's market-data feed means for them as broker
// events.
//
// Bars: the historicalData answer becomes one BarsLoaded (oldest first, one
// bar per minute), each historicalDataUpdate after it a BarUpdated (the
// forming bar again, or the next one). A bar that makes no sense (a time
// that is not epoch seconds, a price that is not above 0, a high or low
// that does not hold the open and close) is logged and skipped, and so is
// an update older than the newest bar or before the answer. Any error for
// the request but a warning (codes 2100-2199) ends it: one BarsEnded with
// the gateway's text.
//
// Prints: tick-by-tick Last and AllLast trades become TradePrinted. Where
// the gateway refuses tick-by-tick (10189, 10190, or any other error for the
// request but a warning) or the connection cannot ask for it, the symbol's
// prints come from its quote line instead: prints_from_quotes() says so,
// and the quote stream turns the line's last trades into prints
// (QuoteBook::trade_print).
//
// Messages for a request of this feed that was cancelled or ended are
// dropped quietly; messages for ids it never opened are not its own and go
// to the quote lines. Thread-safe: one mutex guards the maps, held only to
// look them up or change them (and in open_*, while the request is queued,
// which never blocks).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bars.h"
#include "core/base/error.h"
#include "core/base/mutex.h"
#include "core/broker_event.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

// What request_bars asks the gateway for: today's one-minute trade bars,
// outside regular hours included, dated in epoch seconds, kept up to date.
tws::HistoricalRequest todays_bars_request();

// A bar as the chart keeps it, or why the gateway's bar makes no sense.
Result<Bar> bar_from_ibkr(const tws::HistoricalBar& bar);

class BarFeed {
 public:
  using Request = std::function<Result<std::int32_t>()>;

  // What one message of the feed means for the charts.
  struct Outcome {
    // The message belongs to a chart request (open or finished): the quote
    // lines need not see it.
    bool claimed = false;
    std::vector<BrokerEvent> events;
    // A request the gateway ended or refused, to cancel in the client.
    std::optional<std::int32_t> ended_bars;
    std::optional<std::int32_t> refused_prints;
    // The symbol whose prints come from its quote line from now on.
    std::optional<std::string> prints_from_quote_line;
  };

  // Opens a bar request for `symbol` unless it has one; `request` asks the
  // gateway and answers the request id. A second call while the bars
  // stream sends nothing: their BarsLoaded came or is on its way.
  Status open_bars(const std::string& symbol, const Request& request) EXCLUDES(mu_);
  // Forgets the symbol's bars and answers the request to cancel, if any.
  std::optional<std::int32_t> close_bars(const std::string& symbol) EXCLUDES(mu_);
  // Opens tick-by-tick prints for `symbol` unless it has them. When the
  // request fails (an old server version, say), the prints come from the
  // quote line at once; answers true then, so the caller opens that line.
  bool open_prints(const std::string& symbol, const Request& request) EXCLUDES(mu_);
  // Forgets the symbol's prints and answers the tick-by-tick request to
  // cancel, if one streams.
  std::optional<std::int32_t> close_prints(const std::string& symbol) EXCLUDES(mu_);
  bool prints_from_quotes(const std::string& symbol) const EXCLUDES(mu_);

  Outcome on_update(const tws::MarketDataUpdate& update) EXCLUDES(mu_);

 private:
  struct BarsLine {
    std::string symbol;
    bool loaded = false;
    std::int64_t newest = 0;  // start of the newest bar sent
  };
  void on_bars(const tws::HistoricalData& data, Outcome& out) REQUIRES(mu_);
  void on_bar_update(const tws::HistoricalDataUpdate& update, Outcome& out) REQUIRES(mu_);
  void on_tick_by_tick(const tws::TickByTick& tick, Outcome& out) REQUIRES(mu_);
  void on_notice(const tws::ErrorNotice& notice, Outcome& out) REQUIRES(mu_);

  mutable Mutex mu_;
  std::map<std::int32_t, BarsLine> bars_ GUARDED_BY(mu_);                 // by request id
  std::map<std::string, std::int32_t> bars_of_ GUARDED_BY(mu_);           // by symbol
  std::map<std::int32_t, std::string> prints_ GUARDED_BY(mu_);            // tick-by-tick, by request id
  std::map<std::string, std::optional<std::int32_t>> prints_of_ GUARDED_BY(mu_);  // none: from the quote line
  // Ids are never reused, so a finished request's id names nothing else.
  std::set<std::int32_t> finished_ GUARDED_BY(mu_);
  std::set<std::int32_t> warned_ GUARDED_BY(mu_);  // warning codes already logged
};

}  // namespace orvane::ibkr
