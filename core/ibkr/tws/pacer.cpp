/*
 * Passes messages to the gateway under a rate limit, on two paths that share one deque of send
 * times and one mutex. Urgent callers loop on their own threads until the window has room, while a
 * single sender thread drains the queue under a tighter limit. Each path rechecks its state after
 * a wait, records the time, then writes with the mutex still held.
 */
#include "core/ibkr/tws/pacer.h"

#include "core/base/log.h"

namespace orvane::ibkr::tws {

namespace {

class SteadyPacerClock final : public PacerClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void wait_until(MutexLock& lock, std::condition_variable& cv, TimePoint deadline) override {
    if (deadline == TimePoint::max()) {
      lock.wait(cv);
    } else {
      lock.wait_until(cv, deadline);
    }
  }
};

}  // namespace

PacerClock& PacerClock::steady() {
  static SteadyPacerClock clock;
  return clock;
}

Pacer::Pacer(Write write, PacerClock& clock, PacerLimits limits)
    : write_(std::move(write)), clock_(clock), limits_(limits) {
  sender_ = std::thread([this] { run_sender(); });
}

Pacer::~Pacer() {
  stop("the pacer was destroyed");
  join();
}

// Expects a limit of at least 1, since 0 would index past the end. With limit 40 and 45 entries
// left, the answer is when sent_[5] expires: six entries are then gone and 39 remain.
Pacer::TimePoint Pacer::free_at(TimePoint now, int limit) {
  while (!sent_.empty() && sent_.front() + limits_.window <= now) sent_.pop_front();
  const std::size_t allowed = static_cast<std::size_t>(limit);
  if (sent_.size() < allowed) return now;
  // The window has room again once all but limit - 1 of its entries expired.
  return sent_[sent_.size() - allowed] + limits_.window;
}

Status Pacer::send_urgent(const std::string& message) {
  MutexLock lock(mu_);
  bool waited = false;
  TimePoint now;
  while (true) {
    if (stopped_) {
      if (waited) --urgent_waiting_;
      return Error::io(stop_reason_);
    }
    now = clock_.now();
    const TimePoint at = free_at(now, limits_.max_messages);
    if (at <= now) break;
    // Counted once per caller however often the loop wakes, so that the single decrement on either
    // exit balances it.
    if (!waited) {
      ++urgent_waiting_;
      waited = true;
    }
    clock_.wait_until(lock, cv_, at);
  }
  // Recorded before the outcome is known, so a failed write still uses up a slot.
  sent_.push_back(now);
  Status written = write_(message);
  if (waited) {
    --urgent_waiting_;
    cv_.notify_all();  // the sender may be waiting for the last urgent caller
  }
  return written;
}

bool Pacer::enqueue(std::string message) {
  {
    MutexLock lock(mu_);
    if (stopped_) return false;
    queue_.push_back(std::move(message));
  }
  cv_.notify_all();
  return true;
}

void Pacer::stop(const std::string& reason) {
  {
    MutexLock lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    stop_reason_ = reason;
    queue_.clear();
  }
  cv_.notify_all();
}

void Pacer::join() {
  if (sender_.joinable() && sender_.get_id() != std::this_thread::get_id()) sender_.join();
}

std::size_t Pacer::urgent_waiting() const {
  MutexLock lock(mu_);
  return urgent_waiting_;
}

std::size_t Pacer::queued() const {
  MutexLock lock(mu_);
  return queue_.size();
}

void Pacer::run_sender() {
  MutexLock lock(mu_);
  while (!stopped_) {
    // No deadline is needed here: enqueue, stop and an urgent caller that has finished waiting all
    // notify.
    if (queue_.empty() || urgent_waiting_ > 0) {
      clock_.wait_until(lock, cv_, TimePoint::max());
      continue;
    }
    const TimePoint now = clock_.now();
    const TimePoint at = free_at(now, limits_.queued_limit);
    if (at > now) {
      clock_.wait_until(lock, cv_, at);
      continue;
    }
    std::string message = std::move(queue_.front());
    queue_.pop_front();
    sent_.push_back(now);
    if (Status written = write_(message); !written) {
      log::debug_lazy([&] { return "[tws] a queued message was not written: " + written.error().text(); });
    }
  }
}

}  // namespace orvane::ibkr::tws
