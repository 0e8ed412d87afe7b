/*
 * Keeps a table of wanted symbols and answers a change in what is wanted with a plan of symbols to
 * start and stop. When a set changes, the symbols that dropped out are stamped first, then the set
 * is replaced and its members stamped, and fill() hands out lines last. subscribed_count_ mirrors
 * the subscribed flags in lines_, so code that flips a flag or erases a subscribed entry must
 * adjust it too.
 */
#include "gui/live/quote_lines.h"

#include <algorithm>

namespace orvane::gui {

QuoteLines::QuoteLines(std::size_t max_lines, std::chrono::milliseconds linger)
    : max_lines_(max_lines), linger_(linger) {}

// Eviction and expire() skip pinned symbols however old their stamp is; the stamp starts to count
// once a symbol has left both sets.
bool QuoteLines::pinned(const std::string& symbol) const {
  return held_or_worked_.count(symbol) > 0 || order_bar_.count(symbol) > 0;
}

void QuoteLines::start_lingering(const std::set<std::string>& before, const std::set<std::string>& after,
                                 Clock::time_point now) {
  for (const std::string& symbol : before) {
    // A symbol that leaves one set while still in the other is stamped here but stays pinned, and
    // is stamped again when it leaves the other.
    if (after.count(symbol) > 0) continue;
    if (auto it = lines_.find(symbol); it != lines_.end()) it->second.last_wanted = now;
  }
}

void QuoteLines::want(const std::set<std::string>& symbols, Clock::time_point now) {
  for (const std::string& symbol : symbols) {
    // Indexing creates the entry for a new symbol, which fill() relies on: it skips names that
    // have no entry, and so the empty name too.
    if (!symbol.empty()) lines_[symbol].last_wanted = now;
  }
}

std::optional<std::string> QuoteLines::least_recently_wanted_lingering() const {
  std::optional<std::string> oldest;
  Clock::time_point oldest_time{};
  for (const auto& [symbol, line] : lines_) {
    if (!line.subscribed || pinned(symbol)) continue;
    // The strict comparison keeps the first name on equal stamps, so the choice does not vary.
    if (!oldest || line.last_wanted < oldest_time) {
      oldest = symbol;
      oldest_time = line.last_wanted;
    }
  }
  return oldest;
}

void QuoteLines::fill(QuotePlan& plan) {
  // The order bar's symbols first, then held and worked ones by name, then
  // lingering ones, most recently wanted first (they take only free lines).
  std::vector<std::string> order(order_bar_.begin(), order_bar_.end());
  for (const std::string& symbol : held_or_worked_) {
    if (order_bar_.count(symbol) == 0) order.push_back(symbol);
  }
  std::vector<std::pair<Clock::time_point, std::string>> lingering;
  for (const auto& [symbol, line] : lines_) {
    if (!pinned(symbol)) lingering.emplace_back(line.last_wanted, symbol);
  }
  std::sort(lingering.begin(), lingering.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (auto& [when, symbol] : lingering) order.push_back(std::move(symbol));

  // Pinned symbols come before lingering ones, so a lingering symbol subscribed in this pass
  // cannot be evicted later in the same pass.
  for (const std::string& symbol : order) {
    auto it = lines_.find(symbol);  // gone when evicted earlier in this loop
    if (it == lines_.end() || it->second.subscribed || it->second.ended) continue;
    if (subscribed_count_ >= max_lines_) {
      if (!pinned(symbol)) continue;
      std::optional<std::string> victim = least_recently_wanted_lingering();
      if (!victim) continue;  // every line is held, worked or in the order bar
      plan.unsubscribe.push_back(*victim);
      // The entry is erased, not just unflagged, so the victim is no longer lingering. With 2
      // lines held by lingering A and pinned B, a new pinned C evicts A and the count goes 2, 1,
      // 2.
      lines_.erase(*victim);
      --subscribed_count_;
    }
    lines_.at(symbol).subscribed = true;
    ++subscribed_count_;
    plan.subscribe.push_back(symbol);
  }
}

QuotePlan QuoteLines::restart(std::size_t max_lines, const std::set<std::string>& held_or_worked,
                              Clock::time_point now) {
  max_lines_ = max_lines;
  for (auto& [symbol, line] : lines_) {
    line.subscribed = false;
    line.ended = false;
  }
  subscribed_count_ = 0;
  // Must run before the assignment below, while the previous session's set is still there to
  // compare with.
  start_lingering(held_or_worked_, held_or_worked, now);
  held_or_worked_ = held_or_worked;
  want(held_or_worked_, now);
  QuotePlan plan;
  fill(plan);
  return plan;
}

QuotePlan QuoteLines::set_held_or_worked(const std::set<std::string>& symbols, Clock::time_point now) {
  QuotePlan plan;
  // Pinned symbols do not age, so an unchanged set needs no new stamps.
  if (symbols == held_or_worked_) return plan;
  start_lingering(held_or_worked_, symbols, now);
  held_or_worked_ = symbols;
  want(held_or_worked_, now);
  fill(plan);
  return plan;
}

QuotePlan QuoteLines::set_order_bar(const std::set<std::string>& symbols, Clock::time_point now) {
  start_lingering(order_bar_, symbols, now);
  order_bar_ = symbols;
  want(order_bar_, now);
  // An unchanged set is not cut short here, so naming the same symbol again still clears its ended
  // mark before fill() looks at it.
  for (const std::string& symbol : order_bar_) {
    if (auto it = lines_.find(symbol); it != lines_.end()) it->second.ended = false;
  }
  QuotePlan plan;
  fill(plan);
  return plan;
}

QuotePlan QuoteLines::expire(Clock::time_point now) {
  QuotePlan plan;
  for (auto it = lines_.begin(); it != lines_.end();) {
    // With a 60 s linger, a symbol last wanted at 10:00:00 stays at 10:00:59 and goes at 10:01:00.
    const bool gone = !pinned(it->first) && now - it->second.last_wanted >= linger_;
    if (!gone) {
      ++it;
      continue;
    }
    if (it->second.subscribed) {
      plan.unsubscribe.push_back(it->first);
      --subscribed_count_;
    }
    it = lines_.erase(it);
  }
  // Only a freed line can help a waiting symbol; entries that expired without a line free nothing.
  if (!plan.unsubscribe.empty()) fill(plan);
  return plan;
}

void QuoteLines::ended(const std::string& symbol) {
  auto it = lines_.find(symbol);
  if (it == lines_.end()) return;
  // Tested first so that a second notice for the same symbol does not lower the count twice.
  if (it->second.subscribed) --subscribed_count_;
  it->second.subscribed = false;
  it->second.ended = true;
}

std::vector<std::string> QuoteLines::subscribed() const {
  std::vector<std::string> out;
  for (const auto& [symbol, line] : lines_) {
    if (line.subscribed) out.push_back(symbol);
  }
  return out;
}

}  // namespace orvane::gui
