// QuoteBook: the quote lines of one Interactive Brokers session: which
// ticker id streams which symbol, whether its data is delayed, and what a
// message of the connection's market-data feed means as a broker event.
//
// Ticks become PriceUpdate events (bid, ask and last; the delayed tick
// types count as the same). A price of -1, or 0, is the gateway's "no value
// now" and changes nothing. The market-data type of a ticker (3 or 4:
// delayed) marks every quote of it, and its change is sent on its own.
// Errors 10167, 10089, 10090 and 10091 keep the line (the gateway's text is
// logged once per code); 354, 10168, 200 and 101 end it and become one
// QuotesEnded event. Anything for a ticker id the book does not hold is
// logged and skipped, so no tick ever reaches another symbol.
//
// Thread-safe: one mutex guards the maps, held only to look up or change
// them (and, in open(), while the request is queued, which never blocks).
// The quote lines' last trades can also stand for a symbol's trade prints
// (trade_print).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "core/base/error.h"
#include "core/base/mutex.h"
#include "core/broker_event.h"
#include "core/ibkr/tws/client.h"

namespace orvane::ibkr {

class QuoteBook {
 public:
  // Opens a line for `symbol` unless it has one: `request` asks the
  // gateway and answers the ticker id. It runs with the book locked, so a
  // tick answering it cannot be looked up before the line is recorded.
  Status open(const std::string& symbol, const std::function<Result<std::int32_t>()>& request) EXCLUDES(mu_);
  // Forgets the symbol's line and answers its ticker id, if it had one.
  std::optional<std::int32_t> close(const std::string& symbol) EXCLUDES(mu_);

  // What one message of the feed means now; nothing for a tick that
  // changes no shown figure. `now_ms` (epoch ms) stamps the quote.
  std::optional<BrokerEvent> on_update(const tws::MarketDataUpdate& update, std::int64_t now_ms) EXCLUDES(mu_);
  // The trade one message of the feed reports, read from the line's last
  // price and last size ticks (delayed ones included), for a symbol whose
  // prints have no tick-by-tick feed. A last price tick with its size is a
  // trade at once, and the last size tick that repeats that size is not a
  // second one; a last size tick alone is a trade at the last price. The
  // first last price a line reports is the trade before it opened, no new
  // one. Stamped `now_ms` (the ticks carry no time of their own). Keeps
  // state per line, so it sees every message of the feed, in order.
  std::optional<TradePrint> trade_print(const tws::MarketDataUpdate& update, std::int64_t now_ms) EXCLUDES(mu_);

  std::size_t size() const EXCLUDES(mu_);

 private:
  struct Line {
    std::string symbol;
    bool delayed = false;
    // trade_print's view of the line's last trade.
    bool seen_last = false;
    std::optional<double> last_price;
    std::optional<double> echo_size;  // the size a last price tick carried, repeated by a size tick
  };
  std::optional<BrokerEvent> on_notice(const tws::ErrorNotice& notice) REQUIRES(mu_);

  mutable Mutex mu_;
  std::map<std::int32_t, Line> lines_ GUARDED_BY(mu_);  // by ticker id
  std::map<std::string, std::int32_t> tickers_ GUARDED_BY(mu_);  // by symbol
  std::set<std::int32_t> warned_ GUARDED_BY(mu_);  // warning codes already logged
};

}  // namespace orvane::ibkr
