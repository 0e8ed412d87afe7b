// The simulated market's one-minute trade bars of the New York day, what
// reqHistoricalData answers: on a symbol's first request a seeded walk from
// the day's start up to the current minute that ends exactly at the
// symbol's current last price, then every trade recorded since, each
// updating the forming bar or starting the next (a minute without trades
// has no bar). Prices in cents, as the quotes keep them.
//
// Not thread-safe; the gateway calls it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/ibgw-sim/simulator.h"

namespace ibsim {

struct SimBar {
  std::int64_t start_s = 0;  // epoch second of the minute's start
  std::int64_t open = 0;
  std::int64_t high = 0;
  std::int64_t low = 0;
  std::int64_t close = 0;
  double volume = 0;
  double notional = 0;  // sum of price x size in dollars, for the average price
  int count = 0;        // trades

  double wap() const { return volume > 0 ? notional / volume : static_cast<double>(close) / 100.0; }
};

// New York times of the day, from the zone database (a fixed UTC-5 when it
// cannot be read).
namespace new_york {
// Epoch second of the New York midnight that starts the day of `epoch_s`.
std::int64_t midnight(std::int64_t epoch_s);
// "yyyyMMdd HH:mm:ss US/Eastern", how the gateway writes a time as text.
std::string text(std::int64_t epoch_s);
}  // namespace new_york

// Where the day's bars begin: 04:00 New York, the start of the extended
// session, or New York midnight for a time before 04:00.
std::int64_t session_start(std::int64_t now_s);
// Whether a bar starting at `start_s` lies in regular hours (09:30-16:00
// New York).
bool regular_hours(std::int64_t start_s);

class IntradayBars {
 public:
  // The day's bars of `contract` up to the minute of `now_s`, oldest
  // first; the walk is made on the first call of the day (the forming
  // minute closing at `last_cents`), later calls add only recorded trades.
  const std::vector<SimBar>& day(const ContractSpec& contract, std::int64_t last_cents, std::int64_t now_s);
  // Records one trade of a symbol whose day exists (nothing otherwise) and
  // answers the bar it changed, or null.
  const SimBar* trade(const std::string& symbol, std::int64_t price_cents, double size, std::int64_t now_s);

 private:
  struct Day {
    std::int64_t midnight = 0;
    std::vector<SimBar> bars;
  };
  static std::vector<SimBar> walk(const ContractSpec& contract, std::int64_t last_cents, std::int64_t now_s);

  std::map<std::string, Day> days_;  // by symbol
};

}  // namespace ibsim
