/*
 * Holds historical data requests back until sliding time windows and a cap on open requests let
 * them go. Submitting queues a request and runs a release pass at once; the pass asks the rules
 * about each held entry, records those that may go and hands them to the callback. Closing a sent
 * request frees its slot and runs the pass again, while the thread repeats it at the earliest time
 * the last pass found. One mutex guards the queue's state and stays locked during the callback.
 */
#include "core/ibkr/tws/historical_pacing.h"

#include <algorithm>

namespace orvane::ibkr::tws {

// ---- HistoricalPacing -------------------------------------------------------------

void HistoricalPacing::expire(TimePoint now) {
  while (!sent_.empty() && sent_.front() + limits_.window <= now) sent_.pop_front();
  for (auto it = by_contract_.begin(); it != by_contract_.end();) {
    auto& times = it->second;
    while (!times.empty() && times.front() + limits_.contract_window <= now) times.pop_front();
    // Dropping emptied entries keeps the map from growing with every contract ever requested.
    it = times.empty() ? by_contract_.erase(it) : std::next(it);
  }
  for (auto it = by_identity_.begin(); it != by_identity_.end();) {
    it = it->second + limits_.identical_gap <= now ? by_identity_.erase(it) : std::next(it);
  }
}

HistoricalPacing::TimePoint HistoricalPacing::free_at(const std::string& contract, const std::string& identity,
                                                      TimePoint now) {
  // No passage of time frees an open slot, only close(), so there is no finite time to answer.
  if (open_ >= limits_.max_open) return TimePoint::max();
  expire(now);
  TimePoint at = now;
  // A window holding `limit` requests has room once all but limit - 1 of
  // them have left it.
  const auto room = [&](const std::deque<TimePoint>& times, int limit, std::chrono::milliseconds window) {
    // At least 1, because a limit of 0 would index one past the last element below.
    const auto allowed = static_cast<std::size_t>(std::max(limit, 1));
    // With a limit of 5, a 2100 ms window and sends at 0, 100, 200, 300 and 400 ms, the index is 0
    // and the sixth may go at 2100 ms.
    if (times.size() >= allowed) at = std::max(at, times[times.size() - allowed] + window);
  };
  room(sent_, limits_.per_window, limits_.window);
  if (const auto it = by_contract_.find(contract); it != by_contract_.end()) {
    room(it->second, limits_.per_contract, limits_.contract_window);
  }
  if (const auto it = by_identity_.find(identity); it != by_identity_.end()) {
    at = std::max(at, it->second + limits_.identical_gap);
  }
  return at;
}

// Checks no limit itself, so free_at() must have allowed the request. Times must not run
// backwards, as expire() only looks at the front of each deque.
void HistoricalPacing::sent(const std::string& contract, const std::string& identity, TimePoint now) {
  sent_.push_back(now);
  by_contract_[contract].push_back(now);
  by_identity_[identity] = now;
  ++open_;
}

void HistoricalPacing::close() {
  if (open_ > 0) --open_;
}

// ---- HistoricalQueue --------------------------------------------------------------

HistoricalQueue::HistoricalQueue(Release release, PacerClock& clock, HistoricalLimits limits)
    : release_(std::move(release)), clock_(clock), rules_(limits) {
  thread_ = std::thread([this] { run(); });
}

HistoricalQueue::~HistoricalQueue() {
  // Must precede the join, or run() would keep waiting and the join would never return.
  stop();
  if (thread_.joinable()) thread_.join();
}

HistoricalQueue::TimePoint HistoricalQueue::release_due(TimePoint now) {
  TimePoint next = TimePoint::max();
  for (auto it = held_.begin(); it != held_.end();) {
    // Asked afresh for each entry, since a release earlier in this pass counts against the later
    // ones: of two identical requests the first goes and the second waits 15.1 s.
    const TimePoint at = rules_.free_at(it->contract, it->identity, now);
    if (at > now) {
      // A later release in this pass can push this time back; waking too early only costs another
      // pass.
      next = std::min(next, at);
      ++it;
      continue;
    }
    rules_.sent(it->contract, it->identity, now);
    sent_ids_.insert(it->req_id);
    release_(std::move(it->message));
    it = held_.erase(it);
  }
  return next;
}

bool HistoricalQueue::submit(std::int32_t req_id, std::string contract, std::string identity, std::string message) {
  {
    MutexLock lock(mu_);
    if (stopped_) return false;
    held_.push_back(Held{req_id, std::move(contract), std::move(identity), std::move(message)});
    release_due(clock_.now());
  }
  cv_.notify_all();  // the thread's next wake-up may have moved
  return true;
}

HistoricalQueue::Closed HistoricalQueue::close(std::int32_t req_id) {
  Closed outcome = Closed::Unknown;
  {
    MutexLock lock(mu_);
    // The id is forgotten here, so a second close() cannot free another slot.
    if (sent_ids_.erase(req_id) > 0) {
      rules_.close();
      outcome = Closed::Sent;
      if (!stopped_) release_due(clock_.now());  // a request waiting for an open slot may go
    } else {
      const auto it = std::find_if(held_.begin(), held_.end(), [&](const Held& h) { return h.req_id == req_id; });
      if (it != held_.end()) {
        held_.erase(it);
        outcome = Closed::Held;
      }
    }
  }
  cv_.notify_all();
  return outcome;
}

void HistoricalQueue::stop() {
  {
    MutexLock lock(mu_);
    // Set under the lock so that run() cannot miss it between its check and its wait.
    stopped_ = true;
    held_.clear();
  }
  cv_.notify_all();
}

std::size_t HistoricalQueue::held() const {
  MutexLock lock(mu_);
  return held_.size();
}

int HistoricalQueue::open() const {
  MutexLock lock(mu_);
  return rules_.open();
}

void HistoricalQueue::run() {
  MutexLock lock(mu_);
  while (!stopped_) {
    // With nothing held there is no deadline, and the thread sleeps until a notify.
    const TimePoint next = held_.empty() ? TimePoint::max() : release_due(clock_.now());
    if (stopped_) break;
    clock_.wait_until(lock, cv_, next);
  }
}

}  // namespace orvane::ibkr::tws
