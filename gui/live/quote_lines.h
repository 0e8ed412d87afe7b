// QuoteLines: which symbols the session streams quotes for, and when the
// broker is asked to start or stop one. A symbol is wanted while it is
// held, worked (a working order) or in the order bar, and lingers for a
// while after it stops being any of these, so a trader flicking between
// symbols does not churn subscriptions.
//
// At most `max_lines` symbols are subscribed at once. A new one that finds
// no room takes the line of the lingering symbol wanted least recently; a
// held, worked or order-bar symbol is never let go for it. When those
// alone exceed the lines, the order bar's symbol comes first, then the
// others in name order, and the rest wait for a free line.
//
// Pure bookkeeping: every call answers the plan the caller then sends to
// the broker; nothing here blocks or talks to a broker. Not thread-safe:
// the shell keeps it behind a lock (gui/live/quote_watch.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::gui {

struct QuotePlan {
  std::vector<std::string> subscribe;    // in the order they should be asked for
  std::vector<std::string> unsubscribe;
  bool empty() const { return subscribe.empty() && unsubscribe.empty(); }
};

class QuoteLines {
 public:
  using Clock = std::chrono::system_clock;
  static constexpr std::chrono::seconds kDefaultLinger{60};

  explicit QuoteLines(std::size_t max_lines, std::chrono::milliseconds linger = kDefaultLinger);

  // A new session with `max_lines` lines: the broker holds none, so every
  // symbol still wanted (held, worked, the order bar's, or lingering) is
  // planned again, and the ones the last session's broker ended are tried
  // again.
  QuotePlan restart(std::size_t max_lines, const std::set<std::string>& held_or_worked, Clock::time_point now);
  // The symbols held or worked now (the whole set, not a change).
  QuotePlan set_held_or_worked(const std::set<std::string>& symbols, Clock::time_point now);
  // The order bar now shows `symbols` (normally one); the ones before
  // start to linger. Looking a symbol up again also retries one the broker
  // ended.
  QuotePlan set_order_bar(const std::set<std::string>& symbols, Clock::time_point now);
  // Lets go of the lines that lingered for longer than the linger time.
  QuotePlan expire(Clock::time_point now);
  // The broker ended the symbol's quotes: it holds no line and is not
  // asked for again until restart or set_order_bar names it anew.
  void ended(const std::string& symbol);

  std::vector<std::string> subscribed() const;  // in name order
  std::size_t max_lines() const { return max_lines_; }

 private:
  struct Line {
    bool subscribed = false;
    bool ended = false;
    Clock::time_point last_wanted{};
  };

  bool pinned(const std::string& symbol) const;
  // Subscribes every wanted symbol that has no line yet, making room from
  // the lingering ones; appends to `plan`.
  void fill(QuotePlan& plan);
  std::optional<std::string> least_recently_wanted_lingering() const;

  // Marks the symbols of `before` that are not in `after` as wanted until now.
  void start_lingering(const std::set<std::string>& before, const std::set<std::string>& after,
                       Clock::time_point now);
  void want(const std::set<std::string>& symbols, Clock::time_point now);

  std::size_t max_lines_;
  const std::chrono::milliseconds linger_;
  std::set<std::string> held_or_worked_;
  std::set<std::string> order_bar_;
  std::map<std::string, Line> lines_;  // every symbol wanted now or lingering
  std::size_t subscribed_count_ = 0;
};

}  // namespace orvane::gui
