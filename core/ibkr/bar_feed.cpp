/*
 * Matches gateway messages to the symbols charted and turns them into broker events. Bars and
 * prints each have a pair of maps, request id to symbol and symbol to request id, and the open,
 * close and notice paths change both sides under one mutex so they stay in step. on_update takes
 * that mutex, checks that the id is open, and only then calls the private handler for the message,
 * which relies on both. A request that is closed, ended or refused leaves its id in finished_, so
 * messages still on their way are claimed and dropped.
 */
#include "core/ibkr/bar_feed.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "core/base/log.h"
#include "core/ibkr/tws/fields.h"

namespace orvane::ibkr {

namespace {

// Epoch seconds a bar may carry: from 2001 to 2286. Anything else is not
// formatDate 2's answer.
constexpr std::int64_t kEarliestBar = 1'000'000'000;
constexpr std::int64_t kLatestBar = 9'999'999'999;
constexpr double kMaxPrice = 1e9;

// Notices that leave a request running.
bool is_warning(std::int32_t code) { return code >= 2100 && code <= 2199; }

// NaN and infinity fail isfinite. The upper bound also refuses finite placeholders such as the
// largest double.
bool price_ok(double p) { return std::isfinite(p) && p > 0 && p < kMaxPrice; }

std::string code_text(const tws::ErrorNotice& n) {
  return "TWS error " + std::to_string(n.code) + ": " + n.message;
}

}  // namespace

tws::HistoricalRequest todays_bars_request() {
  tws::HistoricalRequest r;
  r.end_date_time = "";
  r.bar_size = "1 min";
  r.duration = "1 D";
  r.use_rth = false;
  r.what_to_show = "TRADES";
  r.format_date = 2;
  r.keep_up_to_date = true;
  return r;
}

// The time is cut down to its minute, so 1700000050 becomes 1700000040, and a missing volume
// becomes 0. Both the answer and the later updates pass through here, so their start times compare
// directly.
Result<Bar> bar_from_ibkr(const tws::HistoricalBar& b) {
  const auto time = tws::parse_int64(b.time);
  if (!time || *time < kEarliestBar || *time > kLatestBar) {
    return Error::io("bar time '" + b.time.substr(0, 32) + "' is not epoch seconds");
  }
  // The price_ok tests must stay next to the range tests: any comparison with NaN is false, so a
  // NaN low would pass "low > min(open, close)" unnoticed.
  if (!price_ok(b.open) || !price_ok(b.high) || !price_ok(b.low) || !price_ok(b.close) ||
      b.low > std::min(b.open, b.close) || b.high < std::max(b.open, b.close)) {
    return Error::io("bar at " + b.time + " has prices that make no bar (open " + tws::format_double(b.open) +
                     ", high " + tws::format_double(b.high) + ", low " + tws::format_double(b.low) + ", close " +
                     tws::format_double(b.close) + ")");
  }
  // The gateway dates a bar by its first second; New York minutes start
  // where UTC minutes do.
  return Bar{*time - *time % 60, b.open, b.high, b.low, b.close, b.volume.value_or(0.0)};
}

Status BarFeed::open_bars(const std::string& symbol, const Request& request) {
  MutexLock lock(mu_);
  if (bars_of_.count(symbol) > 0) return {};
  // Runs with the mutex held, so on_update on another thread cannot look for the new id before it
  // is stored. The callback must therefore not call back into this object. A failure leaves both
  // maps unchanged, and a later call asks again.
  auto id = request();
  if (!id) return id.error();
  bars_[*id] = BarsLine{symbol, false, 0};
  bars_of_[symbol] = *id;
  return {};
}

std::optional<std::int32_t> BarFeed::close_bars(const std::string& symbol) {
  MutexLock lock(mu_);
  const auto it = bars_of_.find(symbol);
  if (it == bars_of_.end()) return std::nullopt;
  const std::int32_t id = it->second;
  bars_of_.erase(it);
  bars_.erase(id);
  // Bars may still arrive after the cancel; remembering the id lets on_update drop them without
  // logging an unknown request.
  finished_.insert(id);
  return id;
}

bool BarFeed::open_prints(const std::string& symbol, const Request& request) {
  MutexLock lock(mu_);
  // An entry without an id counts too: a symbol already served by its quote line is not requested
  // again, and the answer is false because the caller has been told once.
  if (const auto it = prints_of_.find(symbol); it != prints_of_.end()) return false;
  auto id = request();
  if (!id) {
    log::line("[ibkr] no tick-by-tick prints for " + symbol + " (" + id.error().text() +
              "); they come from its quote line");
    // The empty entry is the mark that prints_from_quotes looks for. It stays until close_prints
    // removes it, after which open_prints tries tick-by-tick again.
    prints_of_[symbol] = std::nullopt;
    return true;
  }
  prints_[*id] = symbol;
  prints_of_[symbol] = *id;
  return false;
}

std::optional<std::int32_t> BarFeed::close_prints(const std::string& symbol) {
  MutexLock lock(mu_);
  const auto it = prints_of_.find(symbol);
  if (it == prints_of_.end()) return std::nullopt;
  // Copied before the erase makes the iterator invalid. It is empty when the prints came from the
  // quote line, and then there is no request to cancel.
  const std::optional<std::int32_t> id = it->second;
  prints_of_.erase(it);
  if (id) {
    prints_.erase(*id);
    finished_.insert(*id);
  }
  return id;
}

bool BarFeed::prints_from_quotes(const std::string& symbol) const {
  MutexLock lock(mu_);
  const auto it = prints_of_.find(symbol);
  // A symbol has three states: no entry (not open), an entry with an id (tick-by-tick), and an
  // entry without one (quote line). Only the last answers true.
  return it != prints_of_.end() && !it->second;
}

void BarFeed::on_bars(const tws::HistoricalData& data, Outcome& out) {
  // at() throws for an unknown id; on_update has checked it under the same lock.
  BarsLine& line = bars_.at(data.req_id);
  std::vector<Bar> bars;
  bars.reserve(data.bars.size());
  std::size_t skipped = 0;
  std::string first_reason;
  for (const auto& raw : data.bars) {
    auto bar = bar_from_ibkr(raw);
    if (!bar) {
      // Only the first reason is kept, so a long answer full of bad bars logs one line.
      if (skipped++ == 0) first_reason = bar.error().text();
      continue;
    }
    bars.push_back(*bar);
  }
  if (skipped > 0) {
    log::line("[ibkr] bars for " + line.symbol + ": skipped " + std::to_string(skipped) + " of " +
              std::to_string(data.bars.size()) + " (" + first_reason + ")");
  }
  // Oldest first, one bar per minute: of two for the same minute the later wins.
  std::stable_sort(bars.begin(), bars.end(), [](const Bar& a, const Bar& b) { return a.start_s < b.start_s; });
  std::vector<Bar> unique;
  unique.reserve(bars.size());
  for (const Bar& b : bars) {
    // The sort must be stable for this to keep the later bar: starts 120, 60, 120 become 60, 120,
    // 120 in arrival order, and the second 120 overwrites the first.
    if (!unique.empty() && unique.back().start_s == b.start_s) unique.back() = b;
    else unique.push_back(b);
  }
  // Set even when no bar was usable, so updates are accepted from here on. With newest at 0 any
  // valid bar passes, since valid times are far above it. Both lines must read the list before it
  // is moved into the event.
  line.loaded = true;
  line.newest = unique.empty() ? 0 : unique.back().start_s;
  out.events.emplace_back(event::BarsLoaded{line.symbol, std::move(unique)});
}

void BarFeed::on_bar_update(const tws::HistoricalDataUpdate& update, Outcome& out) {
  BarsLine& line = bars_.at(update.req_id);
  if (!line.loaded) {
    log::debug_line("[ibkr] bar update for " + line.symbol + " before its bars: skipped");
    return;
  }
  auto bar = bar_from_ibkr(update.bar);
  if (!bar) {
    log::line("[ibkr] bar update for " + line.symbol + " skipped: " + bar.error().text());
    return;
  }
  // Only strictly older bars are dropped. An equal start is the forming bar again and must pass.
  if (bar->start_s < line.newest) {
    log::debug_line("[ibkr] bar update for " + line.symbol + " older than its newest bar: skipped");
    return;
  }
  line.newest = bar->start_s;
  out.events.emplace_back(event::BarUpdated{line.symbol, *bar});
}

void BarFeed::on_tick_by_tick(const tws::TickByTick& tick, Outcome& out) {
  const std::string& symbol = prints_.at(tick.req_id);
  if (tick.tick_type != tws::tick_by_tick::kLast && tick.tick_type != tws::tick_by_tick::kAllLast) return;
  if (!price_ok(tick.price) || !tick.size || *tick.size <= 0 || tick.time <= 0) {
    log::debug_line("[ibkr] a trade of " + symbol + " without a price or size: skipped");
    return;
  }
  // The gateway's time is in whole seconds; the print carries milliseconds, so 1700000000 becomes
  // 1700000000000.
  out.events.emplace_back(event::TradePrinted{TradePrint{symbol, tick.price, *tick.size, tick.time * 1000}});
}

void BarFeed::on_notice(const tws::ErrorNotice& notice, Outcome& out) {
  const bool warning = is_warning(notice.code);
  if (const auto it = bars_.find(notice.id); it != bars_.end()) {
    out.claimed = true;
    // A copy, since the erase below destroys the line that holds the string while the event still
    // needs it.
    const std::string symbol = it->second.symbol;
    if (warning) {
      // warned_ is keyed by code alone and shared with prints, so a warning is logged once per
      // feed, not once per symbol.
      if (warned_.insert(notice.code).second) log::line("[ibkr] bars for " + symbol + ": " + code_text(notice));
      return;
    }
    log::line("[ibkr] no bars for " + symbol + ": " + code_text(notice));
    bars_of_.erase(symbol);
    bars_.erase(it);
    finished_.insert(notice.id);
    out.ended_bars = notice.id;
    out.events.emplace_back(event::BarsEnded{symbol, notice.message});
    return;
  }
  if (const auto it = prints_.find(notice.id); it != prints_.end()) {
    out.claimed = true;
    const std::string symbol = it->second;
    if (warning) {
      if (warned_.insert(notice.code).second) log::line("[ibkr] prints for " + symbol + ": " + code_text(notice));
      return;
    }
    log::line("[ibkr] tick-by-tick refused for " + symbol + " (" + code_text(notice) +
              "); its prints come from its quote line");
    prints_.erase(it);
    // Emptied rather than erased, so prints_from_quotes turns true for this symbol. The outcome
    // also names the symbol and the id.
    prints_of_[symbol] = std::nullopt;
    finished_.insert(notice.id);
    out.refused_prints = notice.id;
    out.prints_from_quote_line = symbol;
    return;
  }
  // A notice for any other id stays unclaimed, which leaves it to the quote lines.
  if (finished_.count(notice.id) > 0) {
    out.claimed = true;
    log::debug_line("[ibkr] notice for a finished chart request " + std::to_string(notice.id) + ": " +
                    code_text(notice));
  }
}

BarFeed::Outcome BarFeed::on_update(const tws::MarketDataUpdate& update) {
  Outcome out;
  MutexLock lock(mu_);
  if (const auto* notice = std::get_if<tws::ErrorNotice>(&update)) {
    on_notice(*notice, out);
    return out;
  }
  const bool bars_message =
      std::holds_alternative<tws::HistoricalData>(update) || std::holds_alternative<tws::HistoricalDataUpdate>(update);
  const bool prints_message = std::holds_alternative<tws::TickByTick>(update);
  if (!bars_message && !prints_message) return out;  // a quote line's
  // Set before the id is looked up, so bar and tick messages are claimed even when the id is
  // unknown; only then is a line logged.
  out.claimed = true;
  const std::int32_t id = tws::update_id(update);
  if (bars_message && bars_.count(id) == 0) {
    if (finished_.count(id) == 0) log::line("[ibkr] bars for unknown request " + std::to_string(id) + " skipped");
    return out;
  }
  if (prints_message && prints_.count(id) == 0) {
    if (finished_.count(id) == 0) log::line("[ibkr] trades for unknown request " + std::to_string(id) + " skipped");
    return out;
  }
  if (const auto* data = std::get_if<tws::HistoricalData>(&update)) on_bars(*data, out);
  else if (const auto* bar = std::get_if<tws::HistoricalDataUpdate>(&update)) on_bar_update(*bar, out);
  else on_tick_by_tick(std::get<tws::TickByTick>(update), out);
  return out;
}

}  // namespace orvane::ibkr
