// QuoteWatch: the shell's side of quote lines for the live session. It
// keeps QuoteLines (gui/live/quote_lines.h), learns the held and worked symbols
// from the state, and hands each plan to the broker as a blocking job that
// nobody awaits, so no command, hotkey or the event bridge ever waits on a
// subscription. Plans reach the broker one at a time, in the order they
// were made (unsubscribes of a plan before its subscribes).
//
// Thread-safe: the bookkeeping sits behind one mutex, held only while a
// plan is worked out or queued, never across a broker call. It takes no
// other lock, so it may be called with the `state` lock held.
#pragma once

#include <deque>
#include <memory>
#include <set>
#include <string>

#include "core/base/mutex.h"
#include "core/broker.h"
#include "core/config/config.h"
#include "core/state.h"
#include "gui/async/runtime.h"
#include "gui/live/quote_lines.h"

namespace orvane::gui {

// The symbols with a non-zero position or a working order in `state`.
std::set<std::string> held_or_worked_symbols(const AppState& state);

class QuoteWatch : public std::enable_shared_from_this<QuoteWatch> {
 public:
  using Clock = QuoteLines::Clock;

  // A new session on `broker`: every wanted symbol is asked for again.
  void restart(const Runtime& rt, std::shared_ptr<BrokerHandle> broker, std::size_t max_lines,
               const AppState& state, Clock::time_point now) EXCLUDES(mu_);
  // After events were applied: the held and worked symbols of `state`.
  void state_changed(const Runtime& rt, const AppState& state, Clock::time_point now) EXCLUDES(mu_);
  // The order bar shows `symbols`.
  void show_in_order_bar(const Runtime& rt, const std::set<std::string>& symbols, Clock::time_point now)
      EXCLUDES(mu_);
  // Lets lingering lines go; cheap when none is due.
  void expire(const Runtime& rt, Clock::time_point now) EXCLUDES(mu_);
  // The broker ended the symbol's quotes.
  void ended(const std::string& symbol) EXCLUDES(mu_);
  // The session is over: plans not yet sent are dropped.
  void stop() EXCLUDES(mu_);

  std::vector<std::string> subscribed() const EXCLUDES(mu_);

 private:
  struct Job {
    std::shared_ptr<BrokerHandle> broker;
    QuotePlan plan;
  };
  void send(const Runtime& rt, QuotePlan plan) REQUIRES(mu_);
  void drain();

  mutable Mutex mu_;
  QuoteLines lines_ GUARDED_BY(mu_){static_cast<std::size_t>(kDefaultMaxQuoteLines)};
  std::shared_ptr<BrokerHandle> broker_ GUARDED_BY(mu_);
  std::deque<Job> queue_ GUARDED_BY(mu_);
  bool draining_ GUARDED_BY(mu_) = false;
  Clock::time_point next_expiry_check_ GUARDED_BY(mu_){};
};

}  // namespace orvane::gui
