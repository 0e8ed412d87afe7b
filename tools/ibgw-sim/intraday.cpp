/*
 * Keeps each symbol's one-minute bars for the current New York day and converts between epoch
 * seconds and New York clock time. day() has to come first for a symbol: it creates the entry that
 * trade() then extends, and trade() ignores symbols without one. Both compare the stored midnight
 * with today's to notice a new day. Day limits and session hours all go through at_local, so they
 * agree on the time zone in use.
 */
#include "tools/ibgw-sim/intraday.h"

#include <date/tz.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

namespace ibsim {

namespace {

using Seconds = std::chrono::seconds;
using SysSeconds = date::sys_time<Seconds>;
using LocalSeconds = date::local_time<Seconds>;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kFixedOffset = -5 * 3600;  // EST, when the zone database is missing

// Looked up once and remembered, including a failure, so both conversions use the same rule for
// the whole run.
const date::time_zone* zone() {
  static const date::time_zone* tz = [] () -> const date::time_zone* {
    try {
      return date::locate_zone("America/New_York");
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return tz;
}

LocalSeconds to_local(std::int64_t epoch_s) {
  const SysSeconds t{Seconds{epoch_s}};
  if (const auto* tz = zone()) return tz->to_local(t);
  return LocalSeconds{Seconds{epoch_s + kFixedOffset}};
}

std::int64_t to_epoch(LocalSeconds local) {
  // When clocks go back, a local time can occur twice, and to_sys would throw without a choice;
  // the first occurrence is taken.
  if (const auto* tz = zone()) return tz->to_sys(local, date::choose::earliest).time_since_epoch().count();
  return local.time_since_epoch().count() - kFixedOffset;
}

// Epoch second of `hh:mm` New York time on the New York day of `epoch_s`.
std::int64_t at_local(std::int64_t epoch_s, int hh, int mm) {
  // The hours are added in local time, before conversion. On a day when the clocks change, 9.5
  // hours after midnight's epoch second would not be 09:30.
  const auto day = date::floor<date::days>(to_local(epoch_s));
  return to_epoch(LocalSeconds{day} + std::chrono::hours(hh) + std::chrono::minutes(mm));
}

// Never less than one cent: 0.004 dollars rounds to 0 and becomes 1.
std::int64_t cents_of(double dollars) { return std::max<std::int64_t>(1, std::llround(dollars * 100.0)); }

}  // namespace

namespace new_york {

std::int64_t midnight(std::int64_t epoch_s) { return at_local(epoch_s, 0, 0); }

std::string text(std::int64_t epoch_s) { return date::format("%Y%m%d %H:%M:%S", to_local(epoch_s)) + " US/Eastern"; }

}  // namespace new_york

std::int64_t session_start(std::int64_t now_s) {
  const std::int64_t four = at_local(now_s, 4, 0);
  return now_s >= four ? four : new_york::midnight(now_s);
}

// The end is exclusive, so the 15:59 bar is the last one inside.
bool regular_hours(std::int64_t start_s) {
  return start_s >= at_local(start_s, 9, 30) && start_s < at_local(start_s, 16, 0);
}

std::vector<SimBar> IntradayBars::walk(const ContractSpec& contract, std::int64_t last_cents, std::int64_t now_s) {
  const std::int64_t first = session_start(now_s);
  const std::int64_t forming = now_s - now_s % kMinute;
  // The forming minute always counts, so n is at least 1 and closes[n - 1] exists. At 04:02:30 the
  // difference is 120 s, giving 2 + 1 = 3 bars.
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(0, (forming - first) / kMinute) + 1);
  // The same symbol on the same day walks the same way in every run.
  std::mt19937 rng(static_cast<std::uint32_t>(std::hash<std::string>{}(contract.symbol) ^
                                              static_cast<std::size_t>(first)));
  std::normal_distribution<double> step(0.0, 0.0008);  // about 8 basis points a minute
  std::normal_distribution<double> wick(0.0, 0.0004);

  // Closes backwards from the current price.
  std::vector<double> closes(n);
  closes[n - 1] = static_cast<double>(last_cents) / 100.0;
  for (std::size_t i = n - 1; i > 0; --i) closes[i - 1] = closes[i] * std::exp(-step(rng));

  std::vector<SimBar> bars(n);
  double open = closes[0] * std::exp(step(rng) * 0.5);
  for (std::size_t i = 0; i < n; ++i) {
    SimBar& b = bars[i];
    b.start_s = first + static_cast<std::int64_t>(i) * kMinute;
    b.open = cents_of(open);
    // The last close takes the given cents directly, so it matches the current price without any
    // rounding.
    b.close = i + 1 == n ? last_cents : cents_of(closes[i]);
    const double price = static_cast<double>(b.close) / 100.0;
    b.high = std::max(b.open, b.close) + std::llround(std::fabs(wick(rng)) * price * 100.0);
    b.low = std::max<std::int64_t>(1, std::min(b.open, b.close) - std::llround(std::fabs(wick(rng)) * price * 100.0));
    b.count = 1 + static_cast<int>(rng() % 40);
    b.volume = 100.0 * static_cast<double>(1 + rng() % 50);
    // The mean of the four prices is their sum / 4, and cents to dollars is another / 100, hence
    // 400. A sum of 40000 with volume 200 gives 20000 dollars.
    b.notional = b.volume * static_cast<double>(b.open + b.high + b.low + b.close) / 400.0;
    // The next bar opens at this rounded close, so neighbouring bars join without a gap.
    open = static_cast<double>(b.close) / 100.0;
  }
  return bars;
}

const std::vector<SimBar>& IntradayBars::day(const ContractSpec& contract, std::int64_t last_cents,
                                             std::int64_t now_s) {
  Day& d = days_[contract.symbol];
  const std::int64_t today = new_york::midnight(now_s);
  // An empty day is tried again, so a symbol first asked for without a price gets its walk once it
  // has one. If a trade has already opened the new day, its bars are kept and no walk is made.
  if (d.midnight != today || d.bars.empty()) {
    d.midnight = today;
    d.bars = last_cents > 0 ? walk(contract, last_cents, now_s) : std::vector<SimBar>{};
  }
  return d.bars;
}

// The pointer refers into the day's vector and holds only until a later call adds or rebuilds
// bars, so callers should copy what they keep.
const SimBar* IntradayBars::trade(const std::string& symbol, std::int64_t price_cents, double size,
                                  std::int64_t now_s) {
  auto it = days_.find(symbol);
  if (it == days_.end() || price_cents <= 0) return nullptr;
  Day& d = it->second;
  if (d.midnight != new_york::midnight(now_s)) {  // a new day starts with its first trade
    d.midnight = new_york::midnight(now_s);
    d.bars.clear();
  }
  const std::int64_t start = now_s - now_s % kMinute;
  // A trade in the last bar's minute, or one stamped earlier because the clock stepped back, goes
  // into the last bar, which keeps start times rising.
  if (d.bars.empty() || d.bars.back().start_s < start) {
    SimBar b;
    b.start_s = start;
    b.open = b.high = b.low = b.close = price_cents;
    d.bars.push_back(b);
  }
  SimBar& b = d.bars.back();
  b.high = std::max(b.high, price_cents);
  b.low = std::min(b.low, price_cents);
  b.close = price_cents;
  b.volume += size;
  b.notional += size * static_cast<double>(price_cents) / 100.0;
  ++b.count;
  return &b;
}

}  // namespace ibsim
