/*
 * Keeps shared pointers to recent timelines in a mutex-guarded deque: add() drops from the front
 * beyond capacity_, and the lookups walk it under the lock and hand out the timelines themselves,
 * not copies.
 */
#include "core/order_timeline_book.h"

namespace orvane {

void OrderTimelineBook::add(std::shared_ptr<OrderTimeline> timeline) {
  MutexLock lock(mu_);
  timelines_.push_back(std::move(timeline));
  while (timelines_.size() > capacity_) timelines_.pop_front();
}

std::shared_ptr<OrderTimeline> OrderTimelineBook::find(const std::string& id) const {
  MutexLock lock(mu_);
  for (auto it = timelines_.rbegin(); it != timelines_.rend(); ++it) {
    if ((*it)->is_order(id)) return *it;
  }
  return nullptr;
}

std::vector<std::shared_ptr<OrderTimeline>> OrderTimelineBook::open() const {
  MutexLock lock(mu_);
  std::vector<std::shared_ptr<OrderTimeline>> out;
  for (const auto& t : timelines_) {
    if (!t->at(OrderStage::Final)) out.push_back(t);
  }
  return out;
}

std::vector<OrderLatency> OrderTimelineBook::snapshots() const {
  // The pointers are copied under mu_ and the timelines read after its release, so building the
  // snapshots does not hold up add() or find().
  std::vector<std::shared_ptr<OrderTimeline>> kept;
  {
    MutexLock lock(mu_);
    kept.assign(timelines_.begin(), timelines_.end());
  }
  std::vector<OrderLatency> out;
  out.reserve(kept.size());
  for (const auto& t : kept) out.push_back(t->snapshot());
  return out;
}

}  // namespace orvane
