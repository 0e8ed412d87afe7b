// One symbol's one-minute bars, built from its trade prints.
//
// Minutes: New York's offset from UTC is a whole number of hours all year,
// so a New York minute starts at an epoch second divisible by 60, on the
// days the clocks change too; a print belongs to the minute
// floor(time_ms / 60000). A bar's open is the price of its earliest print
// (the first received among equal times), its close that of its latest
// (the last received among equal times), high and low the extremes and
// volume the sum of the sizes. A minute without prints has no bar.
//
// A print for the forming minute replaces the forming bar; one for a later
// minute starts the next bar; one for an earlier minute (out of order)
// folds into that minute's bar, making it when it had none.
//
// Duplicates: the dxTrade platform sends a symbol's last trade again with
// each new subscription (a reconnect, a restart), and no print carries a
// sequence number. So a print equal in time, price and size to one of the
// last kRememberedPrints prints taken is that print again and is not
// counted. Two genuine trades equal in all three within that window count
// once; the source cannot tell them apart.
//
// Prints with a price that is not a positive finite number, a size that is
// negative or not finite, or a time before `floor_s` are dropped.
//
// A plain value; not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include "core/bars.h"

namespace orvane::gui {

inline constexpr int64_t kBarSeconds = 60;
inline constexpr std::size_t kRememberedPrints = 512;

// The epoch second where the print's minute starts.
int64_t minute_start_s(int64_t time_ms);

// A bar with the times of the prints that made its open and its close, so
// a later print folds in right even after the bar was stored and read back.
struct RecordedBar {
  Bar bar;
  int64_t first_ms;  // the time of the print that gave `open`
  int64_t last_ms;   // the time of the print that gave `close`
};

class BarBuilder {
 public:
  // Prints from before `floor_s` are dropped (bars that old were not
  // loaded, so folding into them would replace what is stored).
  explicit BarBuilder(int64_t floor_s = 0) : floor_s_(floor_s) {}

  // Continues from stored bars (any order) and the prints last taken,
  // oldest first, which count as seen for the duplicate rule.
  void seed(std::vector<RecordedBar> bars, const std::vector<TradePrint>& recent);

  // The bar the print changed, or nothing when it was dropped (invalid,
  // too old or a duplicate).
  std::optional<RecordedBar> add(const TradePrint& print);

  // Oldest first; the last one is the forming bar.
  const std::vector<RecordedBar>& bars() const { return bars_; }
  // The bars from `from_s` on, oldest first.
  std::vector<Bar> bars_since(int64_t from_s) const;
  // Forgets the bars before `from_s` and drops prints older from now on.
  void forget_before(int64_t from_s);

 private:
  using Key = std::tuple<int64_t, double, double>;  // time, price, size
  bool seen(const Key& key) const { return remembered_.count(key) > 0; }
  void remember(const Key& key);

  int64_t floor_s_;
  std::vector<RecordedBar> bars_;  // by start_s, one per minute
  std::deque<Key> order_;          // the remembered keys, oldest first
  std::multiset<Key> remembered_;
};

// Puts `bar` in its place in `bars` (ordered by start_s): replaces the bar
// of the same minute, else inserts it. For bars a broker builds itself.
void upsert_bar(std::vector<Bar>& bars, const Bar& bar);

}  // namespace orvane::gui
