// The simulated market's top of book: one quote per contract (bid, ask and
// last with their sizes, the day's volume and the last trade's time), kept
// in whole cents so bid < ask holds exactly, and the random walk that moves
// it one tick at a time. It knows nothing of tickers or connections.
//
// Not thread-safe; the gateway calls it under its own lock.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>

#include "tools/ibgw-sim/simulator.h"

namespace ibsim {

struct Quote {
  // Prices in cents; all three are -1 for a contract without a price.
  std::int64_t bid = -1;
  std::int64_t ask = -1;
  std::int64_t last = -1;
  double bid_size = 0;
  double ask_size = 0;
  double last_size = 0;
  double volume = 0;
  std::int64_t last_time = 0;  // epoch seconds

  bool priced() const { return last > 0; }
};

// Which part of a quote one tick changed.
enum class QuoteSide { Bid, Ask, Last };

class Market {
 public:
  Market() = default;

  // The contract's quote, seeded from its last price on first use.
  const Quote& quote(const ContractSpec& contract, std::int64_t now_s);
  // One tick on the contract: bid, ask and last take turns. With `walk`,
  // the mid moves a random step (reverting towards the seed price) when
  // the bid's turn comes, sizes change, and a last tick is a trade at the
  // bid or the ask that adds to the volume; without it nothing changes and
  // the tick repeats the current value. Answers the side whose turn it was.
  QuoteSide advance(const ContractSpec& contract, bool walk, std::int64_t now_s);
  // Centres the quote on a new last price (a control call).
  void set_last(const ContractSpec& contract, double price, std::int64_t now_s);

  static double dollars(std::int64_t cents) { return static_cast<double>(cents) / 100.0; }

 private:
  struct State {
    Quote quote;
    std::int64_t mid = 0;     // cents
    std::int64_t anchor = 0;  // the seed price the walk reverts to
    int turn = 0;             // 0 bid, 1 ask, 2 last
  };
  State& state(const ContractSpec& contract, std::int64_t now_s);
  static void place_around(State& s);

  std::map<std::string, State> states_;  // by symbol
  std::mt19937 rng_{20250102};
};

}  // namespace ibsim
