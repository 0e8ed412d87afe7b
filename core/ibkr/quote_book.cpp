/*
 * Keeps one market data line per symbol and turns the gateway's ticks into quote events and trade
 * prints. Two maps mirror each other, symbol to ticker and ticker to line, and open, close and a
 * line-ending notice change both under one lock. on_update and trade_print each read the same kind
 * of update: the first yields prices for display, the second yields trades worked out from last
 * price and last size ticks.
 */
#include "core/ibkr/quote_book.h"

#include <cmath>
#include <utility>

#include "core/base/log.h"
#include "core/ibkr/tws/tick_types.h"

namespace orvane::ibkr {

namespace {

namespace tt = tws::tick_type;

// Delayed data flows despite these; the gateway says so once.
bool keeps_line(std::int32_t code) { return code == 10167 || code == 10089 || code == 10090 || code == 10091; }
// No data will come for the ticker.
bool ends_line(std::int32_t code) { return code == 354 || code == 10168 || code == 200 || code == 101; }

// In TWS, market data types 3 and 4 are delayed and delayed-frozen.
bool is_delayed_type(std::int32_t type) { return type == 3 || type == 4; }

}  // namespace

// The request runs under the lock, so an update for the new ticker cannot be looked up before its
// line is stored. For the same reason `request` must not call back into the book. A failed request
// leaves no entry, so the symbol can be tried again.
Status QuoteBook::open(const std::string& symbol, const std::function<Result<std::int32_t>()>& request) {
  MutexLock lock(mu_);
  if (tickers_.count(symbol) > 0) return {};
  auto ticker = request();
  if (!ticker) return ticker.error();
  Line line;
  line.symbol = symbol;
  lines_[*ticker] = std::move(line);
  tickers_[symbol] = *ticker;
  return {};
}

std::optional<std::int32_t> QuoteBook::close(const std::string& symbol) {
  MutexLock lock(mu_);
  auto it = tickers_.find(symbol);
  if (it == tickers_.end()) return std::nullopt;
  const std::int32_t ticker = it->second;
  tickers_.erase(it);
  lines_.erase(ticker);
  return ticker;
}

std::size_t QuoteBook::size() const {
  MutexLock lock(mu_);
  return lines_.size();
}

// Runs with the lock already held by on_update and must not take it again.
std::optional<BrokerEvent> QuoteBook::on_notice(const tws::ErrorNotice& notice) {
  auto it = lines_.find(notice.id);
  if (it == lines_.end()) {
    if (notice.code != 300) {  // 300 answers a cancel already made
      log::line("[ibkr] market data notice for unknown ticker " + std::to_string(notice.id) + ": TWS error " +
                std::to_string(notice.code) + ": " + notice.message);
    }
    return std::nullopt;
  }
  // A copy, because the erase below destroys the line while the name is still needed for the
  // event.
  const std::string symbol = it->second.symbol;
  if (ends_line(notice.code)) {
    log::line("[ibkr] no market data for " + symbol + ": TWS error " + std::to_string(notice.code) + ": " +
              notice.message);
    // Both entries go, so a later open() for the symbol sends a new request.
    tickers_.erase(symbol);
    lines_.erase(it);
    return BrokerEvent(event::QuotesEnded{symbol, notice.message});
  }
  if (keeps_line(notice.code)) {
    // insert() reports true just the first time a code is seen, so each of these codes is logged
    // once for the whole book, not once per symbol.
    if (warned_.insert(notice.code).second) {
      log::line("[ibkr] market data: TWS error " + std::to_string(notice.code) + ": " + notice.message);
    }
    return std::nullopt;
  }
  log::line("[ibkr] market data for " + symbol + ": TWS error " + std::to_string(notice.code) + ": " +
            notice.message);
  return std::nullopt;
}

std::optional<BrokerEvent> QuoteBook::on_update(const tws::MarketDataUpdate& update, std::int64_t now_ms) {
  MutexLock lock(mu_);
  if (const auto* notice = std::get_if<tws::ErrorNotice>(&update)) return on_notice(*notice);

  const std::int32_t ticker = tws::update_id(update);
  auto it = lines_.find(ticker);
  if (it == lines_.end()) {
    log::debug_line("[ibkr] market data for unknown ticker " + std::to_string(ticker) + " skipped");
    return std::nullopt;
  }
  Line& line = it->second;
  PriceQuote quote;
  quote.symbol = line.symbol;

  // A change of data type is passed on as a quote without prices, so the delayed mark can change
  // before the next tick.
  if (const auto* type = std::get_if<tws::MarketDataType>(&update)) {
    line.delayed = is_delayed_type(type->type);
    quote.delayed = line.delayed;
    return BrokerEvent(event::PriceUpdate{std::move(quote)});
  }
  const auto* tick = std::get_if<tws::TickPrice>(&update);
  if (tick == nullptr) return std::nullopt;  // sizes, strings, generics and parameters show nothing
  // No value now (closed market, no trade yet): the figure stays as it was.
  if (!std::isfinite(tick->price) || tick->price <= 0) return std::nullopt;
  // A delayed tick can only set the mark; clearing it takes a MarketDataType message.
  if (tws::is_delayed_tick_type(tick->tick_type)) line.delayed = true;
  switch (tws::live_tick_type(tick->tick_type)) {
    case tt::kBid: quote.bid = tick->price; break;
    case tt::kAsk: quote.ask = tick->price; break;
    case tt::kLast: quote.last = tick->price; break;
    default: return std::nullopt;
  }
  quote.timestamp = now_ms;
  quote.delayed = line.delayed;
  return BrokerEvent(event::PriceUpdate{std::move(quote)});
}

// A last price tick that brings its size gives a print at once, and that size is remembered as the
// echo. Say 10.5 with size 200 arrives: one print. The size tick of 200 that follows is dropped as
// the same trade, while a further size tick of 300 is a new trade at 10.5.
std::optional<TradePrint> QuoteBook::trade_print(const tws::MarketDataUpdate& update, std::int64_t now_ms) {
  MutexLock lock(mu_);
  const auto* price = std::get_if<tws::TickPrice>(&update);
  const auto* size = std::get_if<tws::TickSize>(&update);
  if (price == nullptr && size == nullptr) return std::nullopt;
  auto it = lines_.find(price ? price->ticker_id : size->ticker_id);
  if (it == lines_.end()) return std::nullopt;
  Line& line = it->second;
  const auto positive = [](const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; };

  if (price != nullptr) {
    if (tws::live_tick_type(price->tick_type) != tt::kLast || !std::isfinite(price->price) || price->price <= 0) {
      return std::nullopt;
    }
    // The first last price on a line gives no print, but its price and size are kept for the ticks
    // that follow.
    const bool first = !line.seen_last;
    line.seen_last = true;
    line.last_price = price->price;
    line.echo_size = positive(price->size) ? price->size : std::nullopt;
    if (first || !line.echo_size) return std::nullopt;
    return TradePrint{line.symbol, price->price, *line.echo_size, now_ms};
  }
  if (tws::live_tick_type(size->tick_type) != tt::kLastSize || !positive(size->size)) return std::nullopt;
  // The echo is cleared by the first last-size tick whether it matches or not, so a second trade
  // of equal size still counts.
  const std::optional<double> echo = std::exchange(line.echo_size, std::nullopt);
  if (echo && *echo == *size->size) return std::nullopt;
  if (!line.seen_last || !line.last_price) return std::nullopt;
  return TradePrint{line.symbol, *line.last_price, *size->size, now_ms};
}

}  // namespace orvane::ibkr
