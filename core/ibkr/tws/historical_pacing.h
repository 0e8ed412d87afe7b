// The gateway's limits on historical data requests, which it enforces on
// top of the 50 messages a second of every connection (pacer.h):
// - no identical request (same contract, bar size, duration, end, data
//   kind, ...) within 15 s;
// - fewer than 6 requests for one contract within 2 s;
// - at most 60 requests within any 10 minutes;
// - at most 50 requests open at once (sent, neither cancelled nor ended).
// A request past one of them is refused with error 162 (pacing violation),
// so here it waits instead, as long as it takes, and is never dropped.
//
// HistoricalPacing is the rule book on the caller's clock: a plain value
// for one thread. HistoricalQueue holds the requests that must wait and
// hands each to the pacer's queue the moment the rules allow it;
// thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "core/base/mutex.h"
#include "core/ibkr/tws/pacer.h"

namespace orvane::ibkr::tws {

struct HistoricalLimits {
  // Each window is the gateway's plus 100 ms, for the jitter between our
  // clock and the gateway's arrival times.
  std::chrono::milliseconds identical_gap{15'100};
  int per_contract = 5;  // "fewer than 6"
  std::chrono::milliseconds contract_window{2'100};
  int per_window = 60;
  std::chrono::milliseconds window{600'100};
  int max_open = 50;
};

class HistoricalPacing {
 public:
  using TimePoint = PacerClock::TimePoint;

  explicit HistoricalPacing(HistoricalLimits limits = {}) : limits_(limits) {}

  // The earliest time, `now` or later, at which a request may go whose
  // contract is `contract` and whose whole content (the request id aside)
  // is `identity`. TimePoint::max() while max_open requests are open: it
  // may go once one of them closes.
  TimePoint free_at(const std::string& contract, const std::string& identity, TimePoint now);
  // The request went at `now`; it counts as open until close().
  void sent(const std::string& contract, const std::string& identity, TimePoint now);
  // One open request ended (cancelled, refused or answered in full).
  void close();
  int open() const { return open_; }

 private:
  // Forgets what lies beyond every window at `now`.
  void expire(TimePoint now);

  HistoricalLimits limits_;
  std::deque<TimePoint> sent_;                                    // every request, oldest first
  std::map<std::string, std::deque<TimePoint>> by_contract_;      // oldest first
  std::map<std::string, TimePoint> by_identity_;                  // the latest of each
  int open_ = 0;
};

class HistoricalQueue {
 public:
  // Hands one whole message to the pacer's queue; must not block or call
  // back into this queue.
  using Release = std::function<void(std::string message)>;
  enum class Closed { Unknown, Held, Sent };

  // Starts the thread that releases held requests when their time comes.
  HistoricalQueue(Release release, PacerClock& clock = PacerClock::steady(), HistoricalLimits limits = {});
  // Stops and joins the thread.
  ~HistoricalQueue();
  HistoricalQueue(const HistoricalQueue&) = delete;
  HistoricalQueue& operator=(const HistoricalQueue&) = delete;

  // Releases `message` at once when the rules allow it, else holds it.
  // Held requests go oldest first among those the rules allow, so one
  // that waits for its own contract does not hold back the others. False
  // (nothing kept) once stopped.
  bool submit(std::int32_t req_id, std::string contract, std::string identity, std::string message);
  // The request ends. One still held is dropped (Held: nothing reached the
  // wire, nothing to cancel); one that went no longer counts as open
  // (Sent). Unknown for an id never submitted or already closed.
  Closed close(std::int32_t req_id);
  // Drops every held request and ends the thread; later submits fail.
  void stop();

  std::size_t held() const;
  int open() const;

 private:
  using TimePoint = PacerClock::TimePoint;
  struct Held {
    std::int32_t req_id;
    std::string contract;
    std::string identity;
    std::string message;
  };

  // Releases every held request the rules allow at `now`, oldest first;
  // answers when the next of the rest may go (max(): none by time).
  TimePoint release_due(TimePoint now) REQUIRES(mu_);
  void run();

  // Constant after construction.
  const Release release_;
  PacerClock& clock_;

  mutable Mutex mu_;
  std::condition_variable cv_;  // a held request, a closed one, stop
  HistoricalPacing rules_ GUARDED_BY(mu_);
  std::deque<Held> held_ GUARDED_BY(mu_);
  std::set<std::int32_t> sent_ids_ GUARDED_BY(mu_);  // open requests that went
  bool stopped_ GUARDED_BY(mu_) = false;

  std::thread thread_;  // started last
};

}  // namespace orvane::ibkr::tws
