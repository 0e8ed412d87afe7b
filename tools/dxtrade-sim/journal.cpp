/*
 * Collects requests and push counters under one mutex and wakes waiting threads when a request
 * arrives or a session opens or closes. Readers get copies, so nothing they hold changes later.
 * The two wait methods share one condition variable, each with its own predicate.
 */
#include "tools/dxtrade-sim/journal.h"

#include <algorithm>

namespace dxsim {

void Journal::record(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    request.seq = next_seq_++;
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> Journal::requests(std::uint64_t after_seq) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : requests_) {
    if (r.seq > after_seq) out.push_back(r);
  }
  return out;
}

// Numbering goes on after a clear, so an after_seq taken earlier stays valid.
void Journal::clear() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

std::optional<RecordedRequest> Journal::wait_for(
    const std::function<bool(const RecordedRequest&)>& pred, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<RecordedRequest> found;
  // The predicate runs with the mutex held, before the first wait too, so pred must not call back
  // into the journal.
  changed_.wait_for(lock, timeout, [&] {
    auto it = std::find_if(requests_.begin(), requests_.end(), pred);
    if (it != requests_.end()) found = *it;
    return found.has_value();
  });
  return found;
}

Counters Journal::counters() const {
  std::lock_guard lock(mutex_);
  return counters_;
}

void Journal::session_opened() {
  {
    std::lock_guard lock(mutex_);
    counters_.push_sessions_opened += 1;
    counters_.push_sessions_open += 1;
  }
  changed_.notify_all();
}

void Journal::session_closed() {
  {
    std::lock_guard lock(mutex_);
    counters_.push_sessions_open -= 1;
  }
  changed_.notify_all();
}

void Journal::frame_sent(std::uint64_t quotes, std::size_t queue_bytes) {
  // No notify here: neither wait looks at these counters.
  std::lock_guard lock(mutex_);
  counters_.frames_sent += 1;
  counters_.quotes_sent += quotes;
  counters_.max_queue_bytes = std::max(counters_.max_queue_bytes, queue_bytes);
}

bool Journal::wait_for_sessions(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return counters_.push_sessions_open >= count; });
}

}  // namespace dxsim
