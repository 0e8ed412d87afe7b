/*
 * Turns changes in the wanted symbols into broker calls made on the blocking pool. The entry
 * points work out a plan under mu_, and send() queues it together with the broker it was made for.
 * A single drain() job takes the plans in order and calls the broker with the lock released;
 * draining_ tells whether such a job is already due or running. A plan drain() has already taken
 * still goes out after stop() or restart().
 */
#include "gui/live/quote_watch.h"

#include "core/base/log.h"

namespace orvane::gui {

namespace {

// How often expire() looks at the lines; the linger is a minute, so a few
// seconds late is fine.
constexpr std::chrono::seconds kExpiryCheckEvery{5};

std::string joined(const std::vector<std::string>& symbols) {
  std::string out;
  for (const std::string& s : symbols) {
    if (!out.empty()) out += ',';
    out += s;
  }
  return out;
}

}  // namespace

std::set<std::string> held_or_worked_symbols(const AppState& state) {
  std::set<std::string> symbols;
  for (const Position& p : state.positions()) {
    // A short position of -100 counts as held; a missing quantity counts as 0 and does not.
    if (p.symbol && !p.symbol->empty() && p.quantity.value_or(0.0) != 0.0) symbols.insert(*p.symbol);
  }
  for (const Order& o : state.orders()) {
    if (o.instrument && !o.instrument->empty() && !is_final(o)) symbols.insert(*o.instrument);
  }
  return symbols;
}

void QuoteWatch::restart(const Runtime& rt, std::shared_ptr<BrokerHandle> broker, std::size_t max_lines,
                         const AppState& state, Clock::time_point now) {
  std::set<std::string> held = held_or_worked_symbols(state);
  MutexLock lock(mu_);
  queue_.clear();
  // Set before send(), which drops plans while there is no broker.
  broker_ = std::move(broker);
  send(rt, lines_.restart(max_lines, held, now));
}

void QuoteWatch::state_changed(const Runtime& rt, const AppState& state, Clock::time_point now) {
  std::set<std::string> held = held_or_worked_symbols(state);
  MutexLock lock(mu_);
  if (!broker_) return;
  send(rt, lines_.set_held_or_worked(held, now));
}

void QuoteWatch::show_in_order_bar(const Runtime& rt, const std::set<std::string>& symbols,
                                   Clock::time_point now) {
  MutexLock lock(mu_);
  if (!broker_) return;
  send(rt, lines_.set_order_bar(symbols, now));
}

void QuoteWatch::expire(const Runtime& rt, Clock::time_point now) {
  MutexLock lock(mu_);
  // The next check time starts at the clock's epoch, so the first call passes. After a check at
  // 12:00:00, calls do nothing until 12:00:05.
  if (!broker_ || now < next_expiry_check_) return;
  next_expiry_check_ = now + kExpiryCheckEvery;
  send(rt, lines_.expire(now));
}

void QuoteWatch::ended(const std::string& symbol) {
  MutexLock lock(mu_);
  lines_.ended(symbol);
}

void QuoteWatch::stop() {
  MutexLock lock(mu_);
  queue_.clear();
  // lines_ is kept, so a later restart() can plan the order bar's and lingering symbols again.
  broker_.reset();
}

std::vector<std::string> QuoteWatch::subscribed() const {
  MutexLock lock(mu_);
  return lines_.subscribed();
}

void QuoteWatch::send(const Runtime& rt, QuotePlan plan) {
  if (plan.empty() || !broker_) return;
  log::debug_line("[quotes] lines: +" + joined(plan.subscribe) + " -" + joined(plan.unsubscribe));
  queue_.push_back(Job{broker_, std::move(plan)});
  // The running job will find this plan: it looks at the queue under the same lock before it gives
  // up.
  if (draining_) return;
  draining_ = true;
  // A weak pointer, so a job waiting in the pool does not keep the watch alive.
  std::weak_ptr<QuoteWatch> weak = weak_from_this();
  if (!rt.spawn_blocking([weak] {
        if (auto self = weak.lock()) self->drain();
      })) {
    // Left set, this flag would stop later plans from ever starting a job.
    draining_ = false;
    queue_.clear();
  }
}

void QuoteWatch::drain() {
  for (;;) {
    Job job;
    {
      MutexLock lock(mu_);
      if (queue_.empty()) {
        // Cleared under the same hold that saw the queue empty; otherwise a plan queued in between
        // would be left with no job to send it.
        draining_ = false;
        return;
      }
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    if (!job.plan.unsubscribe.empty()) {
      // A failure is only logged, and the plan's subscribes still go out.
      if (auto st = job.broker->unsubscribe_quotes(job.plan.unsubscribe); !st) {
        log::line("[quotes] unsubscribe failed: " + st.error().text());
      }
    }
    if (!job.plan.subscribe.empty()) {
      if (auto st = job.broker->subscribe_quotes(job.plan.subscribe); !st) {
        log::line("[quotes] subscribe failed: " + st.error().text());
      }
    }
  }
}

}  // namespace orvane::gui
