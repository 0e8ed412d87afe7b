// The session's recent order timelines, newest last: where the shell finds
// the timeline of an order the broker reports on (to mark its first fill and
// final status) and what the page's latency panel lists.
//
// Keeps at most `capacity` timelines; the oldest go first. Thread-safe: a
// mutex held only for the list's own bookkeeping, never across I/O.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/base/mutex.h"
#include "core/order_timeline.h"

namespace orvane {

class OrderTimelineBook {
 public:
  explicit OrderTimelineBook(std::size_t capacity = 500) : capacity_(capacity) {}

  void add(std::shared_ptr<OrderTimeline> timeline);

  // The newest timeline whose order id or chain id is `id`; null if none.
  std::shared_ptr<OrderTimeline> find(const std::string& id) const;

  // The kept timelines that have not reached their final stage, oldest first.
  std::vector<std::shared_ptr<OrderTimeline>> open() const;

  // Copies of every kept timeline, oldest first.
  std::vector<OrderLatency> snapshots() const;

  // The page's view of the book is rebuilt off the order path, at most one
  // rebuild waiting at a time: answers true to the caller that must queue
  // one, false while one is queued (it will read this change too).
  bool request_feed() { return !feed_requested_.exchange(true, std::memory_order_acq_rel); }
  // Called by the rebuild before it reads the book, so a change after
  // this point queues another.
  void feed_taken() { feed_requested_.store(false, std::memory_order_release); }

 private:
  const std::size_t capacity_;
  mutable Mutex mu_;
  std::deque<std::shared_ptr<OrderTimeline>> timelines_ GUARDED_BY(mu_);
  std::atomic<bool> feed_requested_{false};
};

}  // namespace orvane
