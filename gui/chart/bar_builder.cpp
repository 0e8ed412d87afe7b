/*
 * Folds trade prints into bars held in one vector sorted by start_s, where a binary search finds
 * each bar's slot, so a late print reaches its own minute as directly as the newest. A print must
 * pass the validity, floor and duplicate checks in add before it changes anything. Seeding and
 * forgetting work on the same vector and floor.
 */
#include "gui/chart/bar_builder.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace orvane::gui {

namespace {

// A zero size passes: such a print can move high, low or close while adding no volume.
bool valid(const TradePrint& p) {
  return std::isfinite(p.price) && p.price > 0 && std::isfinite(p.size) && p.size >= 0;
}

// Floor division: prints before 1970 are not expected, but a negative time
// must not land in the minute after its own.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0); }

template <typename T>
auto at_or_after(std::vector<T>& bars, int64_t start_s) {
  return std::lower_bound(bars.begin(), bars.end(), start_s, [](const T& b, int64_t s) {
    if constexpr (std::is_same_v<T, Bar>) return b.start_s < s;
    else return b.bar.start_s < s;
  });
}

}  // namespace

// 119999 ms gives minute 1, so second 60; -1 ms gives minute -1, so second -60, where plain
// division would give 0.
int64_t minute_start_s(int64_t time_ms) { return floor_div(time_ms, kBarSeconds * 1000) * kBarSeconds; }

void BarBuilder::seed(std::vector<RecordedBar> bars, const std::vector<TradePrint>& recent) {
  for (RecordedBar& b : bars) {
    if (b.bar.start_s < floor_s_) continue;
    auto it = at_or_after(bars_, b.bar.start_s);
    if (it != bars_.end() && it->bar.start_s == b.bar.start_s) *it = b;
    else bars_.insert(it, b);
  }
  for (const TradePrint& p : recent) remember({p.time_ms, p.price, p.size});
}

std::optional<RecordedBar> BarBuilder::add(const TradePrint& print) {
  if (!valid(print)) return std::nullopt;
  const int64_t start = minute_start_s(print.time_ms);
  if (start < floor_s_) return std::nullopt;
  const Key key{print.time_ms, print.price, print.size};
  if (seen(key)) return std::nullopt;
  // Remembered only after the checks, so dropped prints do not push real ones out of the duplicate
  // window.
  remember(key);

  auto it = at_or_after(bars_, start);
  if (it == bars_.end() || it->bar.start_s != start) {
    Bar bar{start, print.price, print.price, print.price, print.price, print.size};
    it = bars_.insert(it, RecordedBar{bar, print.time_ms, print.time_ms});
    return *it;
  }
  RecordedBar& r = *it;
  r.bar.high = std::max(r.bar.high, print.price);
  r.bar.low = std::min(r.bar.low, print.price);
  r.bar.volume += print.size;
  if (print.time_ms < r.first_ms) {
    r.bar.open = print.price;
    r.first_ms = print.time_ms;
  }
  if (print.time_ms >= r.last_ms) {
    r.bar.close = print.price;
    r.last_ms = print.time_ms;
  }
  return r;
}

std::vector<Bar> BarBuilder::bars_since(int64_t from_s) const {
  std::vector<Bar> out;
  for (const RecordedBar& r : bars_) {
    if (r.bar.start_s >= from_s) out.push_back(r.bar);
  }
  return out;
}

void BarBuilder::forget_before(int64_t from_s) {
  floor_s_ = std::max(floor_s_, from_s);
  // Cuts at the raised floor, not at from_s: a call with an earlier time leaves the floor where it
  // was.
  bars_.erase(bars_.begin(), at_or_after(bars_, floor_s_));
}

void BarBuilder::remember(const Key& key) {
  order_.push_back(key);
  remembered_.insert(key);
  if (order_.size() > kRememberedPrints) {
    // Erases by iterator to remove one copy; erasing by key would also remove equal keys that seed
    // added unchecked and that are still in order_.
    remembered_.erase(remembered_.find(order_.front()));
    order_.pop_front();
  }
}

void upsert_bar(std::vector<Bar>& bars, const Bar& bar) {
  auto it = at_or_after(bars, bar.start_s);
  if (it != bars.end() && it->start_s == bar.start_s) *it = bar;
  else bars.insert(it, bar);
}

}  // namespace orvane::gui
