/*
 * Keeps one state per symbol, created on first use by state(), which the other methods all go
 * through. Bid and ask are always derived from the mid by place_around, so code that changes the
 * mid must call it afterwards. A contract without a price still gets a state, and set_last can
 * price it later.
 */
#include "tools/ibgw-sim/market.h"

#include <algorithm>
#include <cmath>

namespace ibsim {

namespace {

std::int64_t to_cents(double price) { return static_cast<std::int64_t>(std::llround(price * 100.0)); }

// About one basis point, at least a cent.
std::int64_t spread_for(std::int64_t mid) { return std::max<std::int64_t>(1, std::llround(mid * 0.0001)); }

}  // namespace

// The ask is built from the bid, so flooring the bid at one cent cannot close the spread. A mid of
// 20000 has a spread of 2 and gives 19999 and 20001; a mid of 100 has a spread of 1 and gives 100
// and 101.
void Market::place_around(State& s) {
  std::int64_t spread = spread_for(s.mid);
  s.quote.bid = std::max<std::int64_t>(1, s.mid - spread / 2);
  s.quote.ask = s.quote.bid + spread;
}

Market::State& Market::state(const ContractSpec& c, std::int64_t now_s) {
  auto it = states_.find(c.symbol);
  if (it != states_.end()) return it->second;
  State s;
  std::int64_t last = to_cents(c.last_price);
  if (last > 0) {
    s.mid = s.anchor = last;
    place_around(s);
    s.quote.last = last;
    // Sizes and volume differ by contract but are the same every run.
    s.quote.bid_size = 100.0 * static_cast<double>(1 + c.con_id % 7);
    s.quote.ask_size = 100.0 * static_cast<double>(1 + c.con_id % 5);
    s.quote.last_size = 100;
    s.quote.volume = 1'000'000.0 + static_cast<double>(c.con_id % 500'000);
  }
  s.quote.last_time = now_s;
  return states_.emplace(c.symbol, s).first->second;
}

const Quote& Market::quote(const ContractSpec& c, std::int64_t now_s) { return state(c, now_s).quote; }

QuoteSide Market::advance(const ContractSpec& c, bool walk, std::int64_t now_s) {
  State& s = state(c, now_s);
  auto side = static_cast<QuoteSide>(s.turn);
  // The turn moves on even when nothing else changes, so a still or unpriced contract keeps
  // cycling through the sides.
  s.turn = (s.turn + 1) % 3;
  if (!walk || !s.quote.priced()) return side;
  Quote& q = s.quote;
  switch (side) {
    case QuoteSide::Bid: {
      // A step of about 3 basis points, pulled back 1% of the way to the seed.
      double sd = std::max(1.0, static_cast<double>(s.mid) * 0.0003);
      std::normal_distribution<double> step(0.0, sd);
      // With the anchor at 20000 and the mid at 20100, the pull is -1 cent.
      double pull = static_cast<double>(s.anchor - s.mid) * 0.01;
      s.mid = std::max<std::int64_t>(2, s.mid + std::llround(step(rng_) + pull));
      place_around(s);
      q.bid_size = 100.0 * static_cast<double>(1 + rng_() % 10);
      break;
    }
    case QuoteSide::Ask:
      q.ask_size = 100.0 * static_cast<double>(1 + rng_() % 10);
      break;
    case QuoteSide::Last:
      q.last = rng_() % 2 == 0 ? q.bid : q.ask;
      q.last_size = 100.0 * static_cast<double>(1 + rng_() % 5);
      q.volume += q.last_size;
      q.last_time = now_s;
      break;
  }
  return side;
}

void Market::set_last(const ContractSpec& c, double price, std::int64_t now_s) {
  State& s = state(c, now_s);
  std::int64_t last = to_cents(price);
  if (last <= 0) return;
  s.mid = last;
  // An existing anchor stays, so later steps drift back towards the first price, not this one.
  if (s.anchor <= 0) s.anchor = last;
  place_around(s);
  s.quote.last = last;
  for (double* size : {&s.quote.bid_size, &s.quote.ask_size, &s.quote.last_size}) {
    if (*size <= 0) *size = 100;
  }
  s.quote.last_time = now_s;
}

}  // namespace ibsim
